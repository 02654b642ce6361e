#!/usr/bin/env bash
# The radar's plug pulled and put back under the real programs, under X:
# radarsim vanishes on SIGUSR1 and comes back on SIGUSR2 under a new name.
# The station finds it again by itself and goes on storing photos; the
# console notes the loss and finds it again on "Radar Connect".
# Usage: radar_return_e2e.sh BIN_DIR ARTIFACT_DIR
source "$(dirname "$0")/lib.sh" "$1" "$2"
start_display
export QT_QPA_PLATFORM=xcb

count_lines() { grep -c -- "$2" "$1" 2>/dev/null || true; }

# Waits (in looks of 0.1 s) until the log holds at least n lines with the pattern.
wait_lines() {
  local looks=$1 log=$2 pattern=$3 n=$4
  for _ in $(seq 1 "$looks"); do
    [ "$(count_lines "$log" "$pattern")" -ge "$n" ] && return 0
    sleep 0.1
  done
  return 1
}

# ---- the station, storing the photos of speed events when the plug is pulled
STATION=$RUNTIME/station
mkdir -p "$STATION"
cp "$BIN/tavrin" "$STATION/tavrin"
STATIONLOG=$ARTIFACTS/return-station-radarsim.log
"$BIN/radarsim" tavrin --interval 300 --random 40-140 --camera ret-camera --name ret-tavrin \
  --reappear-as ret-tavrin-2 > "$STATIONLOG" 2>&1 &
SIM=$!
PIDS+=($SIM)
wait_for 50 test -L "$RUNTIME/radar-ports/ret-tavrin" || fail "radarsim did not publish ret-tavrin"
start_program "$ARTIFACTS/return-tavrin.log" "$STATION/tavrin"
TAVRIN=$STARTED_PID
count_photos() { find "$STATION/photos" -name '*.jpg' 2>/dev/null | wc -l; }
wait_photos() { for _ in $(seq 1 "$1"); do [ "$(count_photos)" -ge "$2" ] && return 0; sleep 0.1; done; return 1; }
wait_photos 150 3 || fail "tavrin stored fewer than 3 photos before the plug was pulled"
MAIN=""
for w in $(xdotool search --pid "$TAVRIN"); do
  if xdotool getwindowgeometry "$w" 2>/dev/null | grep -q 'Geometry: 679x232'; then MAIN=$w; fi
done
[ -n "$MAIN" ] || fail "no main window of tavrin"

kill -USR1 "$SIM"
wait_for 50 grep -q 'radar vanished' "$STATIONLOG" || fail "radarsim did not vanish"
sleep 1
away=$(count_photos)
sleep 1
[ "$(count_photos)" = "$away" ] || fail "photos stored while the radar was away"
kill -0 "$TAVRIN" 2>/dev/null || fail "tavrin ended when its radar vanished"
xdotool windowraise "$MAIN"
import -window root "$ARTIFACTS/return-station-lost.png"
reads=$(count_lines "$STATIONLOG" '<- 21 03')
closes=$(count_lines "$STATIONLOG" '<- 21 06 01')

kill -USR2 "$SIM"
wait_for 50 test -L "$RUNTIME/radar-ports/ret-tavrin-2" || fail "radarsim did not come back as ret-tavrin-2"
wait_lines 100 "$STATIONLOG" '<- 21 03' $((reads + 1)) || fail "tavrin did not read the settings of the radar that came back"
wait_lines 50 "$STATIONLOG" '<- 21 06 01' $((closes + 1)) || fail "tavrin sent no closing command to the radar that came back"
wait_photos 150 $((away + 3)) || fail "tavrin stored no new photos once the radar was back"
import -window root "$ARTIFACTS/return-station-found.png"
while read -r photo; do
  identify -regard-warnings -format '%k' "$photo" >/dev/null 2>&1 || fail "photo $photo is not whole"
done < <(find "$STATION/photos" -name '*.jpg' -size +0)
close_and_wait "$TAVRIN" "$MAIN" tavrin
kill "$SIM"
wait "$SIM" 2>/dev/null || true
radar=$(sqlite3 -readonly "$STATION/photos/journal.sqlite" \
  "SELECT group_concat(kind || ' ' || detail, ', ') FROM station_event WHERE kind LIKE 'radar %'")
[ "$radar" = "radar connected ret-tavrin, radar lost ret-tavrin, radar connected ret-tavrin-2" ] ||
  fail "the journal's radar rows: $radar"
echo "station: radar lost with $away photos stored, found again as ret-tavrin-2 by itself, $(count_photos) photos in all"

# ---- the station started before its radar: "Tavrin not found!" waits for
# a click nobody gives, and the station finds the radar meanwhile and stores
# whole photos of its events
LATE=$RUNTIME/late
mkdir -p "$LATE" "$RUNTIME/radar-cameras"
chmod 700 "$RUNTIME/radar-cameras"
cp "$BIN/tavrin" "$LATE/tavrin"
echo "videotestsrc pattern=ball is-live=true ! capsfilter caps=video/x-raw,width=320,height=240,framerate=30/1" \
  > "$RUNTIME/radar-cameras/late-camera"
start_program "$ARTIFACTS/late-tavrin.log" "$LATE/tavrin"
LATE_PID=$STARTED_PID
one_window() { [ "$(visible_windows "$LATE_PID")" -ge 1 ]; }
wait_for 100 one_window || fail "tavrin showed nothing"
LATELOG=$ARTIFACTS/late-radarsim.log
"$BIN/radarsim" tavrin --interval 300 --random 40-140 --name late-tavrin > "$LATELOG" 2>&1 &
SIM=$!
PIDS+=($SIM)
late_photos() { find "$LATE/photos" -name '*.jpg' 2>/dev/null | wc -l; }
three_late() { [ "$(late_photos)" -ge 3 ]; }
wait_for 150 three_late || fail "tavrin stored no photos of the radar that came while its note was up"
[ "$(visible_windows "$LATE_PID")" -eq 1 ] || fail "the note was no longer the only window: the test would prove nothing"
while read -r photo; do
  identify -regard-warnings -format '%k' "$photo" >/dev/null 2>&1 || fail "photo $photo is not whole"
done < <(find "$LATE/photos" -name '*.jpg')
kill -TERM "$LATE_PID"
status=0
wait "$LATE_PID" || status=$?
[ "$status" -eq 0 ] || fail "tavrin ended with status $status on SIGTERM while its note was up"
kill "$SIM"
wait "$SIM" 2>/dev/null || true
rm -f "$RUNTIME/radar-cameras/late-camera"
echo "station started before its radar: $(late_photos) whole photos stored while \"Tavrin not found!\" waited"

# ---- the console, measuring continuously when the plug is pulled
RADARLOG=$ARTIFACTS/return-console-radarsim.log
"$BIN/radarsim" zuvrel --targets 2,123,45 --name ret-zuvrel --reappear-as ret-zuvrel-2 \
  > "$RADARLOG" 2>&1 &
SIM=$!
PIDS+=($SIM)
wait_for 50 test -L "$RUNTIME/radar-ports/ret-zuvrel" || fail "radarsim did not publish ret-zuvrel"
start_program "$ARTIFACTS/return-zuvrel.log" "$BIN/zuvrel"
ZUVREL=$STARTED_PID
WIN=$(console_window "$ZUVREL")
[ -n "$WIN" ] || fail "no zuvrel window"
sleep 0.5
visible() { xdotool search --onlyvisible --pid "$ZUVREL" 2>/dev/null | wc -l; }

# Radar Connect: Button1 (16,16,221,25) inside GroupBox1 at 0,0.
click_until "$WIN" 126 28 "$RADARLOG" '<- 21 03' || fail "zuvrel read no configuration"
sleep 0.3
# Constant measurement: CheckBox1 (25,106,221,17) inside GroupBox2 at 0,49.
before=$(count_lines "$RADARLOG" '<- 21 06')
click_at "$WIN" 35 163
wait_lines 100 "$RADARLOG" '<- 21 06' $((before + 3)) || fail "zuvrel does not measure continuously"

kill -USR1 "$SIM"
wait_for 50 grep -q 'radar vanished' "$RADARLOG" || fail "radarsim did not vanish"
for _ in $(seq 1 50); do [ "$(visible)" -ge 2 ] && break; sleep 0.1; done
[ "$(visible)" -ge 2 ] || fail "no note from zuvrel when its radar vanished"
import -window root "$ARTIFACTS/return-console-lost.png"
xdotool key Return
for _ in $(seq 1 30); do [ "$(visible)" -le 1 ] && break; sleep 0.1; done
requests=$(count_lines "$RADARLOG" '<- 21 06')

kill -USR2 "$SIM"
wait_for 50 test -L "$RUNTIME/radar-ports/ret-zuvrel-2" || fail "radarsim did not come back as ret-zuvrel-2"
sleep 0.3
[ "$(count_lines "$RADARLOG" '<- 21 06')" = "$requests" ] || fail "zuvrel went on measuring after the loss"
# Radar Connect again finds the radar under its new name.
reads=$(count_lines "$RADARLOG" '<- 21 03')
for _ in $(seq 1 10); do
  click_at "$WIN" 126 28
  wait_lines 30 "$RADARLOG" '<- 21 03' $((reads + 1)) && break
done
wait_lines 1 "$RADARLOG" '<- 21 03' $((reads + 1)) || fail "Radar Connect did not find the radar that came back"
sleep 0.3
# Measure Speed: Button2 (16,75,221,25) inside GroupBox2 at 0,49.
click_at "$WIN" 126 136
wait_lines 50 "$RADARLOG" '<- 21 06' $((requests + 1)) || fail "no speed request after the radar came back"
import -window root "$ARTIFACTS/return-console-found.png"
python3 "$(dirname "$0")/close_window.py" "$WIN"
for _ in $(seq 1 50); do kill -0 "$ZUVREL" 2>/dev/null || break; sleep 0.1; done
kill -0 "$ZUVREL" 2>/dev/null && fail "zuvrel did not end after its window closed"
wait "$ZUVREL" || fail "zuvrel ended with status $?"
kill "$SIM"
wait "$SIM" 2>/dev/null || true
echo "console: radar lost during continuous measurement, found again as ret-zuvrel-2 by Radar Connect"
