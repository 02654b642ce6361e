#!/usr/bin/env bash
# The real tavrin on a disk slower than its radar for longer than its 128
# waiting photos last: every fsync and fdatasync held 0.15 s by strace (about
# 0.45 s a photo) while the radar sends 5 events a second for 60 s. Each
# event is recorded in order; the photos beyond the 128 waiting are not
# stored and their rows say so ("not stored: 128 photos were waiting for the
# disk"), every photo stored has its row, and the operator gets at most one
# note about it (an unattended station must not pile up notes, each opening
# inside the one before).
# Usage: record_bound_e2e.sh BIN_DIR ARTIFACT_DIR
source "$(dirname "$0")/lib.sh" "$1" "$2"
source "$(dirname "$0")/record_lib.sh"
start_display
export QT_QPA_PLATFORM=xcb
EVENTS=300

STATION=$RUNTIME/station
mkdir -p "$STATION"
cp "$BIN/tavrin" "$STATION/tavrin"
ARCHIVE=$STATION/photos
SIMLOG=$ARTIFACTS/bound-radarsim.log
start_radar "$SIMLOG" bound-tavrin tavrin --interval 200 --random 40-140 --camera bound-camera
start_traced_station "$ARTIFACTS/bound-tavrin.log" 150000 "$STATION/tavrin"
windows=$(visible_windows "$STATION_PID")
send_events "$SIMLOG" "$EVENTS" 1600
sent=$(sent_count "$SIMLOG")
rows() { journal "$ARCHIVE" "SELECT count(*) FROM speed_event" 2>/dev/null || echo 0; }
notes=0
for _ in $(seq 1 2000); do
  n=$(($(visible_windows "$STATION_PID") - windows))
  [ "$n" -gt "$notes" ] && notes=$n
  [ "$(rows)" -ge "$sent" ] && break
  kill -0 "$STATION_PID" 2>/dev/null || fail "tavrin ended while it stored"
  sleep 0.1
done
import -window root "$ARTIFACTS/bound.png"
rows=$(rows)
photos=$(count_photos "$ARCHIVE")
refused=$(journal "$ARCHIVE" "SELECT count(*) FROM speed_event WHERE photo_path IS NULL
  AND photo_error = 'not stored: 128 photos were waiting for the disk'")
kill -TERM "$STATION_PID"
wait_end "$TRACER_PID" 600 || fail "tavrin did not end on SIGTERM"
[ "$END_STATUS" = 0 ] || fail "tavrin ended with status $END_STATUS"

[ "$rows" = "$sent" ] || fail "$sent speed events sent, $rows rows in the journal"
mapfile -t speeds < <(sent_speeds "$SIMLOG")
mapfile -t recorded < <(journal "$ARCHIVE" "SELECT speed_kmh FROM speed_event ORDER BY id")
[ "${recorded[*]}" = "${speeds[*]}" ] || fail "the rows' speeds are not the speeds sent, in order"
[ "$refused" -ge 1 ] || fail "no photo was beyond the 128 waiting: the test would prove nothing"
[ "$refused" = $((sent - photos)) ] ||
  fail "$((sent - photos)) events without their photo, $refused rows say why: $(journal "$ARCHIVE" \
    "SELECT photo_error, count(*) FROM speed_event WHERE photo_path IS NULL GROUP BY photo_error")"
photos_have_rows "$ARCHIVE" "beyond the bound"
[ "$notes" -le 1 ] || fail "$notes notes were up at once about photos not stored beyond the bound (screenshot bound.png)"
verify_passes "$ARCHIVE" "beyond the bound" bound-verify.txt
echo "beyond the bound (syncs held 0.15 s, 5 events a second): $sent events sent, $rows rows in order, $photos photos stored, $refused not stored beyond the 128 waiting; $notes note; verify passes"
