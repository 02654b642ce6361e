#!/usr/bin/env bash
# The real tavrin under X against radarsim and a virtual camera: speed events
# arrive, photos land in the archive, the operator clicks testcap and testsave.
# Its event journal beside the photos keeps both runs, and every photo
# matches its row (tavrin-report verify).
# Usage: station_e2e.sh BIN_DIR ARTIFACT_DIR [STATION_DIR]
# The station runs from a copy of its program in STATION_DIR (a private
# folder by default), so its photos/ archive lands there.
source "$(dirname "$0")/lib.sh" "$1" "$2"
STATION=${3:-$RUNTIME/station}
mkdir -p "$STATION"
cp "$BIN/tavrin" "$STATION/tavrin"
start_display
export QT_QPA_PLATFORM=xcb

"$BIN/radarsim" tavrin --interval 700 --random 40-140 --camera e2e-camera > "$ARTIFACTS/station-radarsim.log" 2>&1 &
PIDS+=($!)
wait_for 50 test -L "$RUNTIME/radar-ports/radarsim-tavrin" || fail "radarsim did not publish its port"

start_program "$ARTIFACTS/station-tavrin.log" "$STATION/tavrin"
TAVRIN=$STARTED_PID
count_photos() { find "$STATION/photos" -name '*.jpg' 2>/dev/null | wc -l; }
for _ in $(seq 1 150); do [ "$(count_photos)" -ge 3 ] && break; sleep 0.1; done
[ "$(count_photos)" -ge 3 ] || fail "fewer than 3 photos after the radar's speed events"

# Click testcap, then testsave, in the main window.
MAIN=$(station_window "$TAVRIN")
[ -n "$MAIN" ] || fail "no main window"
xdotool windowraise "$MAIN"
before=$(count_photos)
click_at "$MAIN" 382 146   # testcap: Button2 at 355,134 in Panel1
sleep 0.3
click_at "$MAIN" 444 146   # testsave: Button3 at 415,134
for _ in $(seq 1 30); do [ "$(count_photos)" -gt "$before" ] && break; sleep 0.1; done
sleep 0.5
import -window root "$ARTIFACTS/station.png"

# Every photo is a whole JPEG of the camera's frame size.
while read -r photo; do
  size=$(identify -format '%wx%h %m' "$photo" 2>/dev/null) || fail "unreadable photo $photo"
  [ "$size" = "320x240 JPEG" ] || fail "photo $photo is $size"
done < <(find "$STATION/photos" -name '*.jpg')

close_and_wait "$TAVRIN" "$MAIN" tavrin
first=$(count_photos)

# tavrin ended holding the port it found; started again against the same
# radar it finds it once more and goes on storing its photos.
start_program "$ARTIFACTS/station-tavrin-again.log" "$STATION/tavrin"
TAVRIN=$STARTED_PID
for _ in $(seq 1 150); do [ "$(count_photos)" -ge $((first + 3)) ] && break; sleep 0.1; done
[ "$(count_photos)" -ge $((first + 3)) ] ||
  fail "a second tavrin against the same radar stored no new photos (the port did not open again)"
[ "$(grep -c -- '<- 21 03' "$ARTIFACTS/station-radarsim.log")" -ge 2 ] || fail "the second tavrin did not read the settings"
import -window root "$ARTIFACTS/station-again.png"
MAIN=$(station_window "$TAVRIN")
[ -n "$MAIN" ] || fail "no main window of the second tavrin"
close_and_wait "$TAVRIN" "$MAIN" tavrin

JOURNAL=$STATION/photos/journal.sqlite
[ -f "$JOURNAL" ] || fail "no event journal beside the photos"
runs=$(sqlite3 -readonly "$JOURNAL" "SELECT group_concat(kind, ',') FROM station_event WHERE kind IN ('start', 'stop')")
[ "$runs" = "start,stop,start,stop" ] || fail "the journal does not keep both runs: $runs"
events=$(sqlite3 -readonly "$JOURNAL" "SELECT count(*) FROM speed_event WHERE photo_sha256 IS NOT NULL")
[ "$events" -ge $((first + 2)) ] || fail "only $events speed events with photos in the journal"
"$BIN/tavrin-report" --archive "$STATION/photos" verify > "$ARTIFACTS/station-verify.txt" 2>&1 ||
  fail "the photos do not match the journal: $(tail -3 "$ARTIFACTS/station-verify.txt" | tr '\n' ' ')"
echo "station end-to-end: $(count_photos) photos in $STATION/photos ($first from the first tavrin), $events speed events in its journal; screenshots $ARTIFACTS/station.png, station-again.png"
