#!/usr/bin/env bash
# The real tavrin with "Save JPG photos" ticked and no camera at all (no
# virtual camera; the machine's own are hidden from GStreamer, so none is
# opened): the radar's speed events have no picture. Each is logged, without
# a photo's path, and gets its row with the reason "no picture"; no file is
# written (no JPEG, no empty file, no temporary file), and tavrin-report
# verify passes without naming a photo that is not there.
# Usage: record_no_camera_e2e.sh BIN_DIR ARTIFACT_DIR
source "$(dirname "$0")/lib.sh" "$1" "$2"
source "$(dirname "$0")/record_lib.sh"
start_display
export QT_QPA_PLATFORM=xcb
start_accessibility
# The device providers of cameras, ranked below what the station's camera
# list takes: it lists no camera of the machine.
export GST_PLUGIN_FEATURE_RANK=v4l2deviceprovider:NONE,pipewiredeviceprovider:NONE,libcameraprovider:NONE,decklinkdeviceprovider:NONE
EVENTS=8

STATION=$RUNTIME/station
mkdir -p "$STATION"
cp "$BIN/tavrin" "$STATION/tavrin"
ARCHIVE=$STATION/photos
SIMLOG=$ARTIFACTS/no-camera-radarsim.log
start_radar "$SIMLOG" nocam-tavrin tavrin --interval 500 --random 40-140
start_program "$ARTIFACTS/no-camera-tavrin.log" "$STATION/tavrin"
TAVRIN=$STARTED_PID
MAIN=$(station_window "$TAVRIN")
[ -n "$MAIN" ] || fail "no main window"
send_events "$SIMLOG" "$EVENTS" 600
sent=$(sent_count "$SIMLOG")
rows() { journal "$ARCHIVE" "SELECT count(*) FROM speed_event" 2>/dev/null || echo 0; }
all_rows() { [ "$(rows)" -ge "$sent" ]; }
wait_for 100 all_rows || fail "$sent speed events sent, only $(rows) rows"
mapfile -t listed < <(speed_entries "$TAVRIN")
mapfile -t all < <(entries "$TAVRIN")
xdotool windowraise "$MAIN"
import -window root "$ARTIFACTS/no-camera.png"
close_and_wait "$TAVRIN" "$MAIN" tavrin

chosen=$(printf '%s\n' "${all[@]}" | grep '^Camera selected' || true)
[ -z "$chosen" ] || fail "a camera was chosen: $chosen"
[ "${#listed[@]}" = "$sent" ] || fail "$sent speed events sent, ${#listed[@]} in the list"
for entry in "${listed[@]}"; do
  [[ "$entry" != *" * "* ]] || fail "an entry shows a photo without a camera: $entry"
done
[ "$(rows)" = "$sent" ] || fail "$sent speed events sent, $(rows) rows in the journal"
mapfile -t recorded < <(journal "$ARCHIVE" "SELECT list_text FROM speed_event ORDER BY id")
for i in "${!listed[@]}"; do
  [ "${recorded[$i]}" = "${listed[$i]}" ] || fail "row $((i + 1)) is '${recorded[$i]}', the list's entry '${listed[$i]}'"
done
odd=$(journal "$ARCHIVE" "SELECT list_text || ': ' || photos_on || ', ' || ifnull(photo_path, '-') || ', ' ||
  ifnull(photo_sha256, '-') || ', ' || ifnull(photo_error, '-') FROM speed_event
  WHERE NOT (photos_on = 1 AND photo_path IS NULL AND photo_sha256 IS NULL AND photo_error = 'no picture')")
[ -z "$odd" ] || fail "rows that are not 'no picture' events: $odd"
files=$(find "$ARCHIVE" -type f ! -name 'journal.sqlite*')
[ -z "$files" ] || fail "files in the archive without a picture: $files"
verify_passes "$ARCHIVE" "no camera" no-camera-verify.txt
claimed=$(journal "$ARCHIVE" "SELECT count(*) FROM speed_event WHERE photo_path IS NOT NULL")
[ "$claimed" = 0 ] || fail "the journal names $claimed photos"
grep -q '^0 photos in the journal, 0 match' "$ARTIFACTS/no-camera-verify.txt" ||
  fail "verify counts photos that are not there: $(cat "$ARTIFACTS/no-camera-verify.txt")"
echo "no camera: $sent events sent, ${#listed[@]} logged without a path, $(rows) rows with 'no picture', no file in the archive; verify: $(tail -1 "$ARTIFACTS/no-camera-verify.txt")"
