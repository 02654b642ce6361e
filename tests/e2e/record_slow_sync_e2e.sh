#!/usr/bin/env bash
# The real tavrin on a slow disk: every fsync and fdatasync it makes (the
# photos', their folders', the journal's) is held 0.3 s by strace, while the
# radar sends 24 speed events 0.3 s apart, faster than the disk takes them.
# Each event is logged at once; the photos wait for the disk, in order. The
# window is then closed while they wait: the list counts the photos still
# to store down, and the station ends once all are stored. Every event sent
# is an entry of the list, a row of the journal and a photo on the disk, in
# the order sent, and tavrin-report verify finds every photo as recorded.
# Usage: record_slow_sync_e2e.sh BIN_DIR ARTIFACT_DIR
source "$(dirname "$0")/lib.sh" "$1" "$2"
source "$(dirname "$0")/record_lib.sh"
start_display
export QT_QPA_PLATFORM=xcb
start_accessibility
EVENTS=24

STATION=$RUNTIME/station
mkdir -p "$STATION"
cp "$BIN/tavrin" "$STATION/tavrin"
ARCHIVE=$STATION/photos
SIMLOG=$ARTIFACTS/slow-sync-radarsim.log
start_radar "$SIMLOG" slow-tavrin tavrin --interval 300 --random 40-140 --camera slow-camera
start_traced_station "$ARTIFACTS/slow-sync-tavrin.log" 300000 "$STATION/tavrin"
send_events "$SIMLOG" "$EVENTS" 600
stored_then=$(count_photos "$ARCHIVE")
sent=$(sent_count "$SIMLOG")
mapfile -t speeds < <(sent_speeds "$SIMLOG")

# Every event is in the list at once, in the order sent, though few of
# their photos are stored yet.
for _ in $(seq 1 20); do
  mapfile -t listed < <(speed_entries "$STATION_PID")
  [ "${#listed[@]}" -ge "$sent" ] && break
  sleep 0.2
done
xdotool windowraise "$MAIN"
import -window root "$ARTIFACTS/slow-sync-logged.png"
[ "${#listed[@]}" = "$sent" ] || fail "$sent speed events sent, ${#listed[@]} in the list"
for i in "${!listed[@]}"; do
  [ "$(echo "${listed[$i]}" | awk '{ print $3 }')" = "${speeds[$i]}" ] ||
    fail "entry $((i + 1)) is '${listed[$i]}', the radar sent ${speeds[$i]} km/h"
done
[ "$stored_then" -lt "$sent" ] || fail "all $sent photos were stored at once: the syncs were not held"

# Closed while photos wait: "Storing N photos..." counts them down.
python3 "$(dirname "$0")/close_window.py" "$MAIN"
first=$(wait_entry "$STATION_PID" 50 '^Storing [0-9]+ photos?\.\.\.$' last) || fail "no 'Storing N photos...' line after the close"
import -window root "$ARTIFACTS/slow-sync-storing.png"
n_first=$(echo "$first" | awk '{ print $2 }')
later=""
for _ in $(seq 1 100); do
  line=$(last_entry "$STATION_PID" | grep -E '^Storing [0-9]+ photos?\.\.\.$' | tail -1 || true)
  [ -n "$line" ] || break
  if [ "$(echo "$line" | awk '{ print $2 }')" -lt "$n_first" ]; then later=$line; break; fi
  sleep 0.2
done
[ -n "$later" ] || fail "the line '$first' did not count down"
wait_end "$TRACER_PID" 1200 || fail "tavrin did not end once its photos were stored"
[ "$END_STATUS" = 0 ] || fail "tavrin ended with status $END_STATUS"

rows=$(journal "$ARCHIVE" "SELECT count(*) FROM speed_event")
photos=$(count_photos "$ARCHIVE")
[ "$rows" = "$sent" ] || fail "$sent speed events sent, $rows rows in the journal"
[ "$photos" = "$sent" ] || fail "$sent speed events sent, $photos photos on the disk"
mapfile -t recorded < <(journal "$ARCHIVE" "SELECT list_text FROM speed_event ORDER BY id")
for i in "${!listed[@]}"; do
  [ "${recorded[$i]}" = "${listed[$i]%% \* *}" ] ||
    fail "row $((i + 1)) is '${recorded[$i]}', the list's entry '${listed[$i]}'"
done
[ "$(journal "$ARCHIVE" "SELECT count(*) FROM speed_event WHERE photo_error IS NOT NULL OR photo_sha256 IS NULL")" = 0 ] ||
  fail "rows without their photo: $(journal "$ARCHIVE" "SELECT list_text, photo_error FROM speed_event WHERE photo_sha256 IS NULL")"
photos_have_rows "$ARCHIVE" "slow syncs"
[ "$(journal "$ARCHIVE" "SELECT kind FROM station_event ORDER BY id DESC LIMIT 1")" = stop ] ||
  fail "the journal does not end with the stop"
verify_passes "$ARCHIVE" "slow syncs" slow-sync-verify.txt
echo "slow syncs (0.3 s each, $(grep -c DELAYED "$ARTIFACTS/slow-sync-tavrin.log.strace") held): $sent events sent, ${#listed[@]} logged, $stored_then stored when the last came; closed with '$first', then '$later'; $rows rows, $photos photos, verify passes"
