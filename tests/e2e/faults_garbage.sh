#!/usr/bin/env bash
# Line noise at the line rate: the real tavrin under X while radarsim sends
# random bytes at 9600 baud for GARBAGE_SECONDS (30 by default). The station
# must not end or hang, its resident memory must stay flat after a warm-up,
# its window must still close at once, and once the noise has been read the
# radar's genuine events must each be logged and photographed.
# (Noise that holds a capture or speed byte makes spurious events: that is
# the radar's protocol, messages are matched anywhere in the window.)
# Usage: faults_garbage.sh BIN_DIR ARTIFACT_DIR
source "$(dirname "$0")/lib.sh" "$1" "$2"
SECONDS_OF_GARBAGE=${GARBAGE_SECONDS:-30}
WARMUP=10
STATION=$RUNTIME/station
mkdir -p "$STATION"
cp "$BIN/tavrin" "$STATION/tavrin"
start_display
export QT_QPA_PLATFORM=xcb

SIMLOG=$ARTIFACTS/faults-garbage-radarsim.log
"$BIN/radarsim" tavrin --interval 700 --random 40-140 --camera garbage-camera --garbage "$SECONDS_OF_GARBAGE" \
  > "$SIMLOG" 2>&1 &
PIDS+=($!)
wait_for 50 test -L "$RUNTIME/radar-ports/radarsim-tavrin" || fail "radarsim did not publish its port"

start_program "$ARTIFACTS/faults-garbage-tavrin.log" "$STATION/tavrin"
TAVRIN=$STARTED_PID
wait_for 100 grep -q '^garbage: ' "$SIMLOG" || fail "the noise did not start (did tavrin find its radar?)"

rss() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
count_photos() { find "$STATION/photos" -name '*.jpg' 2>/dev/null | wc -l; }
lo=0 hi=0 first=0 samples=0
while ! grep -q '^garbage ended' "$SIMLOG"; do
  kill -0 "$TAVRIN" 2>/dev/null || fail "tavrin ended during the noise: $(tail -3 "$ARTIFACTS/faults-garbage-tavrin.log")"
  samples=$((samples + 1))
  [ "$samples" -le $((SECONDS_OF_GARBAGE + 90)) ] || fail "the noise never ended: the reader never caught up"
  kb=$(rss "$TAVRIN")
  if [ "$samples" -eq 1 ]; then first=$kb; fi
  if [ "$samples" -eq "$WARMUP" ]; then lo=$kb hi=$kb; fi
  if [ "$samples" -gt "$WARMUP" ]; then
    [ "$kb" -lt "$lo" ] && lo=$kb
    [ "$kb" -gt "$hi" ] && hi=$kb
  fi
  sleep 1
done
grep '^garbage ended' "$SIMLOG"
spurious=$(count_photos)
echo "resident memory: ${first} kB at the start of the noise, ${lo}-${hi} kB after ${WARMUP} s of warm-up; $spurious photos of spurious events"
[ "$samples" -gt "$WARMUP" ] || fail "the noise ran too short for a memory reading after the warm-up"
[ $((hi - lo)) -le 1024 ] || fail "resident memory grew by $((hi - lo)) kB under the noise"

# The reader has caught up: from here on every event the radar sends is
# genuine, and each one is logged and photographed within its interval.
before=$(count_photos)
sent() { grep -c '^=> FA' "$SIMLOG" || true; }
sent0=$(sent)
three_more() { [ $(($(sent) - sent0)) -ge 3 ]; }
wait_for 100 three_more || fail "radarsim sent no events after the noise"
events=$(($(sent) - sent0))
for _ in $(seq 1 30); do [ "$(count_photos)" -ge $((before + events)) ] && break; sleep 0.1; done
after=$(count_photos)
[ "$after" -ge $((before + events)) ] || fail "$events genuine events after the noise gave $((after - before)) photos"

MAIN=$(station_window "$TAVRIN")
[ -n "$MAIN" ] || fail "no main window"
import -window root "$ARTIFACTS/faults-garbage.png"
close_and_wait "$TAVRIN" "$MAIN" tavrin
leftovers=$(find "$STATION/photos" -type f ! -name '*.jpg' ! -name journal.sqlite)
[ -z "$leftovers" ] || fail "temporary files left in the archive: $leftovers"
echo "garbage at the line rate: $SECONDS_OF_GARBAGE s, tavrin ran on; $events genuine events after it gave $((after - before)) photos; closed with status 0"
