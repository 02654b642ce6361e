#!/usr/bin/env bash
# The real tavrin while another program holds its journal: a second SQLite
# connection (the sqlite3 module, as an analyst's script) keeps a write
# transaction (BEGIN IMMEDIATE) on journal.sqlite for 8 s while the radar
# sends a speed event every second. The station goes on storing photos;
# the rows it cannot write wait, said once in a note and in the list
# ("Journal: N events waiting to be written"), and are written, in order,
# once the journal is free ("Journal: every waiting event written"). In the end every event
# sent is an entry, a row and a photo, and tavrin-report verify passes.
# Usage: record_journal_held_e2e.sh BIN_DIR ARTIFACT_DIR
source "$(dirname "$0")/lib.sh" "$1" "$2"
source "$(dirname "$0")/record_lib.sh"
start_display
export QT_QPA_PLATFORM=xcb
start_accessibility

STATION=$RUNTIME/station
mkdir -p "$STATION"
cp "$BIN/tavrin" "$STATION/tavrin"
ARCHIVE=$STATION/photos
SIMLOG=$ARTIFACTS/journal-held-radarsim.log
start_radar "$SIMLOG" held-tavrin tavrin --interval 1000 --random 40-140 --camera held-camera
start_program "$ARTIFACTS/journal-held-tavrin.log" "$STATION/tavrin"
TAVRIN=$STARTED_PID
MAIN=$(station_window "$TAVRIN")
[ -n "$MAIN" ] || fail "no main window"
rows() { journal "$ARCHIVE" "SELECT count(*) FROM speed_event" 2>/dev/null || echo 0; }
two_rows() { [ "$(rows)" -ge 2 ]; }
wait_for 150 two_rows || fail "no rows of speed events before the journal was held"
windows=$(visible_windows "$TAVRIN")
before_note=$(xdotool search --onlyvisible --pid "$TAVRIN" | sort)

# The second connection: holds the write lock for 8 s, says when it has it
# and when it let go.
HOLD=$RUNTIME/hold
python3 - "$ARCHIVE/journal.sqlite" "$HOLD" <<'EOF' &
import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1], timeout=10, isolation_level=None)
db.execute("BEGIN IMMEDIATE")
open(sys.argv[2], "w").write("held\n")
time.sleep(8)
open(sys.argv[2], "a").write("releasing\n")
db.execute("COMMIT")
db.close()
open(sys.argv[2], "a").write("released\n")
EOF
HOLDER=$!
PIDS+=($HOLDER)
wait_for 100 grep -q held "$HOLD" || fail "the second connection did not get the journal"
photos_held=$(count_photos "$ARCHIVE")

waiting=$(wait_entry "$TAVRIN" 40 '^Journal: [0-9]+ events? waiting to be written$') ||
  fail "no 'Journal: N events waiting to be written' line while the journal was held"
xdotool windowraise "$MAIN"
import -window root "$ARTIFACTS/journal-held-waiting.png"
wait_for 100 grep -q releasing "$HOLD" || fail "the second connection did not let go"
photos_during=$(count_photos "$ARCHIVE")
wait "$HOLDER" || fail "the second connection failed"
[ "$photos_during" -gt "$photos_held" ] || fail "no photo was stored while the journal was held"

written=$(wait_entry "$TAVRIN" 40 '^Journal: every waiting event written$') ||
  fail "no 'Journal: every waiting event written' line once the journal was free"
import -window root "$ARTIFACTS/journal-held-written.png"
# The operator was told once, in a note (a window more than the station's
# two) that waits for its click.
[ "$(visible_windows "$TAVRIN")" = $((windows + 1)) ] || fail "no note said that the journal could not be written"
note=$(comm -13 <(echo "$before_note") <(xdotool search --onlyvisible --pid "$TAVRIN" | sort))
note_closed() { [ "$(visible_windows "$TAVRIN")" = "$windows" ]; }
for _ in $(seq 1 10); do
  xdotool windowfocus --sync "$note" key Return 2>/dev/null || true
  wait_for 10 note_closed && break
done
[ "$(visible_windows "$TAVRIN")" = "$windows" ] || fail "the journal's note did not close"
send_events "$SIMLOG" 1 1
sent=$(sent_count "$SIMLOG")
all_rows() { [ "$(rows)" -ge "$sent" ]; }
wait_for 100 all_rows || fail "$sent speed events sent, only $(rows) rows once the journal was free"
for _ in $(seq 1 20); do
  mapfile -t listed < <(speed_entries "$TAVRIN")
  [ "${#listed[@]}" -ge "$sent" ] && [[ "${listed[-1]}" == *" * "* ]] && break
  sleep 0.2
done
close_and_wait "$TAVRIN" "$MAIN" tavrin

rows=$(rows)
photos=$(count_photos "$ARCHIVE")
[ "${#listed[@]}" = "$sent" ] || fail "$sent speed events sent, ${#listed[@]} in the list"
[ "$rows" = "$sent" ] || fail "$sent speed events sent, $rows rows in the journal"
[ "$photos" = "$sent" ] || fail "$sent speed events sent, $photos photos on the disk"
mapfile -t speeds < <(sent_speeds "$SIMLOG")
mapfile -t recorded < <(journal "$ARCHIVE" "SELECT list_text || ' * ' || photo_path FROM speed_event ORDER BY id")
for i in "${!listed[@]}"; do
  [ "$(echo "${listed[$i]}" | awk '{ print $3 }')" = "${speeds[$i]}" ] ||
    fail "entry $((i + 1)) is '${listed[$i]}', the radar sent ${speeds[$i]} km/h"
  [ "${listed[$i]}" = "${recorded[$i]/ \* / * $ARCHIVE/}" ] ||
    fail "row $((i + 1)) is '${recorded[$i]}', the list's entry '${listed[$i]}'"
done
photos_have_rows "$ARCHIVE" "journal held"
verify_passes "$ARCHIVE" "journal held" journal-held-verify.txt
echo "journal held 8 s: $((photos_during - photos_held)) photos stored meanwhile, '$waiting', then '$written'; $sent events sent, ${#listed[@]} logged, $rows rows in order, $photos photos, verify passes"
