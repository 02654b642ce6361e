#!/usr/bin/env bash
# The real zuvrel under X against radarsim, clicked like an operator; its
# wrong options without a display.
# Usage: console_e2e.sh BIN_DIR ARTIFACT_DIR
source "$(dirname "$0")/lib.sh" "$@"

# Wrong options are said before Qt starts: status 2 and the reason, even
# without a display (Qt would end the program first).
for args in "--log --help|--log needs a file" "--log|--log needs a file" "--plots|unknown argument --plots" \
            "-platform xcb speeds.csv|unknown argument speeds.csv"; do
  status=0
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$BIN/zuvrel" ${args%%|*} 2>&1) || status=$?
  [ "$status" -eq 2 ] || fail "zuvrel ${args%%|*} without a display ended with $status: $out"
  [ "$out" = "zuvrel: ${args#*|}
(see zuvrel --help)" ] || fail "zuvrel ${args%%|*} said: $out"
done
env -u DISPLAY -u WAYLAND_DISPLAY "$BIN/zuvrel" --help | grep -q '^Usage: zuvrel' || fail "zuvrel --help"

start_display
QT_QPA_PLATFORM=xcb
export QT_QPA_PLATFORM

"$BIN/radarsim" zuvrel --targets 2,123,45 > "$ARTIFACTS/console-radarsim.log" 2>&1 &
SIM=$!
PIDS+=($SIM)
wait_for 50 test -L "$RUNTIME/radar-ports/radarsim-zuvrel" || fail "radarsim did not publish its port"
connects() { grep -c -- '<- 21 03' "$ARTIFACTS/console-radarsim.log" || true; }

start_program "$ARTIFACTS/console-zuvrel.log" "$BIN/zuvrel"
ZUVREL=$STARTED_PID
WIN=$(console_window "$ZUVREL")
[ -n "$WIN" ] || fail "no zuvrel window"
sleep 0.5

# A search while the radar does not answer (held stopped) fails and closes
# the port again; "Radar Connect" then finds the radar once it answers.
# Radar Connect: Button1 (16,16,221,25) inside GroupBox1 at 0,0.
kill -STOP "$SIM"
click_until_note "$ZUVREL" "$WIN" 126 28 || fail "no note after a search without an answering radar"
import -window root "$ARTIFACTS/console-not-found.png"
xdotool key Return
wait_for 50 note_gone "$ZUVREL" || fail "the note did not close"
kill -CONT "$SIM"
# The radar answers what it was sent while stopped; the next search starts
# on a purged line after that.
wait_for 50 grep -q -- '<- 80' "$ARTIFACTS/console-radarsim.log" || fail "radarsim did not go on"
sleep 0.5
[ "$(connects)" -eq 0 ] || fail "the search without an answer read a configuration"
click_until "$WIN" 126 28 "$ARTIFACTS/console-radarsim.log" '<- 21 03' ||
  fail "Radar Connect after a failed search did not find the radar (the port did not open again)"
sleep 0.3
# Measure Speed: Button2 (16,75,221,25) inside GroupBox2 at 0,49.
click_until "$WIN" 126 136 "$ARTIFACTS/console-radarsim.log" '<- 21 06' || fail "no speed request"
sleep 0.5
# Write Config: Button3 (15,276,221,25) inside GroupBox3 at 0,184.
click_at "$WIN" 125 472
wait_for 50 grep -q '<- 21 04' "$ARTIFACTS/console-radarsim.log" || fail "no configuration write"
sleep 0.5
import -window root "$ARTIFACTS/console.png"
# The note "Configuration saved" is up: press its button, then close the window.
xdotool key Return
sleep 0.3
close_and_wait "$ZUVREL" "$WIN" zuvrel
grep -q '<- 80' "$ARTIFACTS/console-radarsim.log" || fail "no identification"

# zuvrel ended holding the port it found; a new zuvrel finds the same radar.
start_program "$ARTIFACTS/console-zuvrel-again.log" "$BIN/zuvrel"
ZUVREL=$STARTED_PID
WIN=$(console_window "$ZUVREL")
[ -n "$WIN" ] || fail "no window of the second zuvrel"
sleep 0.5
before=$(connects)
for _ in $(seq 1 10); do
  click_at "$WIN" 126 28
  if wait_for 30 test "$(connects)" -gt "$before"; then break; fi
done
[ "$(connects)" -gt "$before" ] || fail "a second zuvrel did not find the radar that the first one had (the port did not open again)"
sleep 0.5
import -window root "$ARTIFACTS/console-again.png"
close_and_wait "$ZUVREL" "$WIN" zuvrel
echo "console end-to-end: wrong options said without a display; found the radar after a failed search, measured, wrote, found it again from a new zuvrel; screenshots $ARTIFACTS/console*.png"
