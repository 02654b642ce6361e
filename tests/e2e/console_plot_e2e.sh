#!/usr/bin/env bash
# The real zuvrel under X against radarsim --moving, with its speed plot and
# its measurement log: continuous measurement scrolls the plot, one "Measure
# Speed" adds one reading, and the log holds a row for each reading the
# radar gave, in order. A log that cannot be written is one note, and the
# console measures on without it.
# Usage: console_plot_e2e.sh BIN_DIR ARTIFACT_DIR
source "$(dirname "$0")/lib.sh" "$@"
start_display
QT_QPA_PLATFORM=xcb
export QT_QPA_PLATFORM

SIMLOG=$ARTIFACTS/console-plot-radarsim.log
start_radar "$SIMLOG" radarsim-zuvrel zuvrel --moving
requests() { grep -c -- '<- 21 06' "$SIMLOG" || true; }
# (a function, so that each look counts again)
requests_above() { [ "$(requests)" -gt "$1" ]; }
requests_at() { [ "$(requests)" -eq "$1" ]; }

# Radar Connect: Button1 (16,16,221,25) inside GroupBox1 at 0,0.
# Measure Speed: Button2 (16,75,221,25) inside GroupBox2 at 0,49.
# Constant measurement: CheckBox1 (25,106,221,17), its box at the left.
connect_radar() {
  click_until "$1" 126 28 "$SIMLOG" '<- 21 03' || fail "Radar Connect did not find the radar"
  sleep 0.3
}

LOG=$ARTIFACTS/console-plot-log.csv
rm -f "$LOG"
start_program "$ARTIFACTS/console-plot-zuvrel.log" "$BIN/zuvrel" --plot --log "$LOG"
ZUVREL=$STARTED_PID
WIN=$(console_window "$ZUVREL")
[ -n "$WIN" ] || fail "no zuvrel window"
plot_window() { xdotool search --all --onlyvisible --pid "$ZUVREL" --name '^Speed plot$'; }
wait_for 100 plot_window || fail "--plot did not open the speed plot"
PLOT=$(plot_window | head -1)
sleep 0.5
connect_radar "$WIN"

# Continuous measurement for a few seconds: the plot scrolls.
before=$(requests)
click_at "$WIN" 32 163
wait_for 50 requests_above "$((before + 5))" || fail "continuous measurement did not start"
sleep 4
import -window root "$ARTIFACTS/console-plot.png"
import -window "$PLOT" "$ARTIFACTS/console-plot-window.png"
click_at "$WIN" 32 163
sleep 1
paused=$(requests)
sleep 0.5
[ "$(requests)" -eq "$paused" ] || fail "continuous measurement did not stop"

# One Measure Speed: one more reading.
click_at "$WIN" 126 136
wait_for 30 requests_at "$((paused + 1))" || fail "Measure Speed made $(( $(requests) - paused )) requests"
sleep 0.5
import -window "$PLOT" "$ARTIFACTS/console-plot-single.png"
close_and_wait "$ZUVREL" "$WIN" zuvrel

# The log: one header, then a row per reading the console showed, as many
# as it says it showed; each row is a reading the radar gave (the
# simulator's replies 21 C S1 S2, C targets), in the order given, the last
# the Measure Speed's. A reply that came too late for its wait is not shown,
# so the radar may have given more readings than rows.
summary=$(grep -E '^zuvrel: [0-9]+ readings shown, [0-9]+ logged in ' "$ARTIFACTS/console-plot-zuvrel.log") ||
  fail "zuvrel did not say how many readings it showed and logged"
python3 - "$SIMLOG" "$LOG" "$summary" <<'EOF' || fail "the log does not hold the readings shown"
import csv, re, sys
replies = []
for line in open(sys.argv[1]):
    m = re.match(r'<- 21 06\s+-> 21 ([0-9A-F]{2}) ([0-9A-F]{2}) ([0-9A-F]{2})', line)
    if m:
        c, s1, s2 = (int(x, 16) for x in m.groups())
        if c <= 2:
            replies.append((str(s1) if c >= 1 else '', str(s2) if c >= 2 else ''))
m = re.fullmatch(r'zuvrel: (\d+) readings shown, (\d+) logged in (.*)', sys.argv[3])
shown, logged, path = int(m[1]), int(m[2]), m[3]
assert path == sys.argv[2], path
raw = open(sys.argv[2], newline='').read()
assert raw.count('\r\n') == raw.count('\n'), 'rows end with CRLF'
rows = list(csv.reader(raw.splitlines()))
assert rows[0] == ['Local time', 'UTC', 'Target 1', 'Target 2', 'Unit', 'Mode', 'Direction', 'Range (dB)'], rows[0]
body = rows[1:]
print(f'{len(replies)} readings from the radar, {shown} shown, {logged} logged, {len(body)} rows in the log')
assert len(body) == shown == logged, (len(body), shown, logged)
assert shown > 5, 'continuous measurement and one Measure Speed'
speeds = [(r[2], r[3]) for r in body]
left = iter(replies)
assert all(any(s == reply for reply in left) for s in speeds), 'each row a reading the radar gave, in order'
assert speeds[-1] == replies[-1], "the last row is the Measure Speed's reading"
for r in body:
    assert re.fullmatch(r'\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}', r[0]), r[0]
    assert re.fullmatch(r'\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z', r[1]), r[1]
    assert r[4:] == ['km/h', 'Stationary', 'Opposite direction (oncoming)', '-20'], r
assert [r[1] for r in body] == sorted(r[1] for r in body), 'rows in time order'
EOF

# A log the console cannot write: one note at the start, then the console
# measures as ever. Root writes any file, so as root the log is a folder.
if [ "$(id -u)" -eq 0 ]; then
  BAD=$ARTIFACTS/console-plot-folder
  mkdir -p "$BAD"
else
  BAD=$ARTIFACTS/console-plot-readonly.csv
  echo kept > "$BAD"
  chmod 0444 "$BAD"
fi
# With --plot as well: the plot opens only once the note is closed, so that
# it never covers the note's button. The note and the window share a title.
start_program "$ARTIFACTS/console-plot-nolog.log" "$BIN/zuvrel" --plot --log "$BAD"
ZUVREL=$STARTED_PID
WIN=$(console_window "$ZUVREL")
[ -n "$WIN" ] || fail "no zuvrel window with an unwritable log"
notes() { xdotool search --all --onlyvisible --pid "$ZUVREL" --name '^zuvrel2008v10$' 2>/dev/null | wc -l; }
note_shown() { [ "$(notes)" -ge 2 ]; }
note_closed() { [ "$(notes)" -le 1 ]; }
wait_for 50 note_shown || fail "no note about the unwritable log"
grep -q "Cannot write the measurement log $BAD" "$ARTIFACTS/console-plot-nolog.log" ||
  fail "the reason is not on the standard error"
import -window root "$ARTIFACTS/console-plot-nolog-note.png"
sleep 0.5
[ -z "$(plot_window)" ] || fail "the plot opened over the note"
xdotool key Return
wait_for 50 note_closed || fail "the note did not close"
wait_for 50 plot_window || fail "--plot did not open the plot after the note"
connect_radar "$WIN"
before=$(requests)
click_at "$WIN" 126 136
wait_for 30 requests_above "$before" || fail "Measure Speed made no request without the log"
sleep 0.5
note_closed || fail "a second note came"
[ "$(grep -c 'Cannot write' "$ARTIFACTS/console-plot-nolog.log")" -eq 1 ] || fail "the log's trouble was said more than once"
if [ -f "$BAD" ]; then [ "$(cat "$BAD")" = kept ] || fail "the unwritable file changed"; fi
close_and_wait "$ZUVREL" "$WIN" zuvrel
echo "console plot end-to-end: the plot scrolled and took one Measure Speed, the log held every reading shown; an unwritable log was one note, then the plot opened; screenshots $ARTIFACTS/console-plot*.png"
