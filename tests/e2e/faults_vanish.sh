#!/usr/bin/env bash
# The radar vanishes mid-run (radarsim hangs up its line on SIGUSR1) while
# the station's monitor and the console's continuous measurement run. Each
# program must live on without spinning: its processor time over a few
# seconds after the loss stays near its figure over as long before it (the
# ratio is printed; the bound is generous), its window still answers (the
# console with its note of the lost radar), and it closes with status 0.
# Usage: faults_vanish.sh BIN_DIR ARTIFACT_DIR
source "$(dirname "$0")/lib.sh" "$1" "$2"
start_display
export QT_QPA_PLATFORM=xcb
WINDOW_S=4

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# Processor ticks of a process over WINDOW_S seconds.
cost() {
  local a b
  a=$(ticks "$1")
  sleep "$WINDOW_S"
  b=$(ticks "$1")
  echo $((b - a))
}
# Fails when the cost after the loss is far above the cost before it.
compare() {
  local what=$1 before=$2 after=$3
  echo "$what: $before processor ticks in ${WINDOW_S} s with the radar, $after without it (ratio $(awk -v a="$after" -v b="$before" 'BEGIN { printf "%.2f", (a + 1) / (b + 1) }'))"
  [ "$after" -le $((3 * before + 20)) ] || fail "$what spins once the radar is gone: $after ticks against $before"
}

# ---- the station, its monitor polling
STATION=$RUNTIME/station
mkdir -p "$STATION"
cp "$BIN/tavrin" "$STATION/tavrin"
"$BIN/radarsim" tavrin --interval 0 --name vanish-tavrin > "$ARTIFACTS/faults-vanish-station-radarsim.log" 2>&1 &
SIM=$!
PIDS+=($SIM)
wait_for 50 test -L "$RUNTIME/radar-ports/vanish-tavrin" || fail "radarsim did not publish its port"
start_program "$ARTIFACTS/faults-vanish-tavrin.log" "$STATION/tavrin"
TAVRIN=$STARTED_PID
wait_for 100 grep -q -- '<- 21 06 01' "$ARTIFACTS/faults-vanish-station-radarsim.log" || fail "tavrin did not find its radar"
MAIN=$(station_window "$TAVRIN")
[ -n "$MAIN" ] || fail "no main window"
sleep 1
before=$(cost "$TAVRIN")
kill -USR1 "$SIM"
wait_for 50 grep -q 'radar vanished' "$ARTIFACTS/faults-vanish-station-radarsim.log" || fail "radarsim did not vanish"
sleep 1
after=$(cost "$TAVRIN")
kill -0 "$TAVRIN" 2>/dev/null || fail "tavrin ended when its radar vanished"
compare tavrin "$before" "$after"
# testcap still answers: the caption becomes the capture time.
xdotool windowraise "$MAIN"
title_is_time() { xdotool getwindowname "$MAIN" | grep -Eq '^[0-9]+_[0-9]+_[0-9]+___[0-9]+_[0-9]+_[0-9]+$'; }
for _ in $(seq 1 10); do
  click_at "$MAIN" 382 146
  wait_for 20 title_is_time && break
done
title_is_time || fail "tavrin's testcap did not answer after the radar vanished"
import -window root "$ARTIFACTS/faults-vanish-station.png"
close_and_wait "$TAVRIN" "$MAIN" tavrin

# ---- the console, measuring continuously
RADARLOG=$ARTIFACTS/faults-vanish-console-radarsim.log
"$BIN/radarsim" zuvrel --targets 2,123,45 --name vanish-zuvrel > "$RADARLOG" 2>&1 &
SIM=$!
PIDS+=($SIM)
wait_for 50 test -L "$RUNTIME/radar-ports/vanish-zuvrel" || fail "radarsim did not publish its port"
start_program "$ARTIFACTS/faults-vanish-zuvrel.log" "$BIN/zuvrel"
ZUVREL=$STARTED_PID
WIN=$(console_window "$ZUVREL")
[ -n "$WIN" ] || fail "no zuvrel window"
sleep 0.5
click_until "$WIN" 126 28 "$RADARLOG" '<- 21 03' || fail "zuvrel read no configuration"
sleep 0.3
click_at "$WIN" 35 163  # Constant measurement
measures() { grep -c -- '<- 21 06' "$RADARLOG" || true; }
three() { [ "$(measures)" -ge 3 ]; }
wait_for 100 three || fail "zuvrel does not measure continuously"
before=$(cost "$ZUVREL")
kill -USR1 "$SIM"
wait_for 50 grep -q 'radar vanished' "$RADARLOG" || fail "radarsim did not vanish"
sleep 1
after=$(cost "$ZUVREL")
kill -0 "$ZUVREL" 2>/dev/null || fail "zuvrel ended when its radar vanished"
compare zuvrel "$before" "$after"
# The window answers: its note of the lost radar is up, goes with Return,
# and the window then closes at once.
visible() { xdotool search --onlyvisible --pid "$ZUVREL" 2>/dev/null | wc -l; }
for _ in $(seq 1 50); do [ "$(visible)" -ge 2 ] && break; sleep 0.1; done
[ "$(visible)" -ge 2 ] || fail "zuvrel showed no note when its radar vanished"
import -window root "$ARTIFACTS/faults-vanish-console.png"
xdotool key Return
for _ in $(seq 1 50); do [ "$(visible)" -le 1 ] && break; sleep 0.1; done
[ "$(visible)" -le 1 ] || fail "zuvrel's note of the lost radar did not go"
close_and_wait "$ZUVREL" "$WIN" zuvrel
echo "radar vanished mid-run: tavrin and zuvrel ran on without spinning, answered and closed with status 0"
