#!/usr/bin/env bash
# The real zuvrel under X against radarsim, clicked like an operator.
# Usage: console_e2e.sh BIN_DIR ARTIFACT_DIR
source "$(dirname "$0")/lib.sh" "$@"
start_display
QT_QPA_PLATFORM=xcb
export QT_QPA_PLATFORM

"$BIN/radarsim" zuvrel --targets 2,123,45 > "$ARTIFACTS/console-radarsim.log" 2>&1 &
PIDS+=($!)
wait_for 50 test -L "$RUNTIME/radar-ports/radarsim-zuvrel" || fail "radarsim did not publish its port"

start_program "$ARTIFACTS/console-zuvrel.log" "$BIN/zuvrel"
ZUVREL=$STARTED_PID
wait_for 100 xdotool search --name '^zuvrel2008v10$' || fail "no zuvrel window"
WIN=$(xdotool search --name '^zuvrel2008v10$' | head -1)
sleep 0.5

# Radar Connect: Button1 (16,16,221,25) inside GroupBox1 at 0,0.
click_until "$WIN" 126 28 "$ARTIFACTS/console-radarsim.log" '<- 21 03' || fail "no configuration read"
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
python3 "$(dirname "$0")/close_window.py" "$WIN"
for _ in $(seq 1 50); do kill -0 "$ZUVREL" 2>/dev/null || break; sleep 0.1; done
kill -0 "$ZUVREL" 2>/dev/null && fail "zuvrel did not end after its window closed"
wait "$ZUVREL" || fail "zuvrel ended with status $?"
grep -q '<- 80' "$ARTIFACTS/console-radarsim.log" || fail "no identification"
echo "console end-to-end: connected, measured, wrote; screenshot $ARTIFACTS/console.png"
