#!/usr/bin/env bash
# The real tavrin stopped while photos wait for a slow disk (every fsync and
# fdatasync held 0.3 s by strace, 24 speed events 0.3 s apart): SIGTERM, as
# a logout or `systemctl stop` ends it; the list says "Storing N photos..."
# and it goes on storing them. Then SIGKILL, as a service manager that lost
# patience does, in the worst moment: as a photo is put in place, before its
# row is written. Every other photo on the disk has its row; that one is
# recorded as "photo found" (with its hash) when the station starts again,
# and then every photo is named by the journal and tavrin-report verify
# passes.
# Usage: record_kill_e2e.sh BIN_DIR ARTIFACT_DIR
source "$(dirname "$0")/lib.sh" "$1" "$2"
source "$(dirname "$0")/record_lib.sh"
start_display
export QT_QPA_PLATFORM=xcb
start_accessibility

# The kill comes as a photo is put in place: while its folder's sync is
# held (strace has just written that sync's line), the moment of a store
# when the photo is on the disk and its row is not written yet.
start_and_stop term-kill 24
before=$(count_photos "$ARCHIVE")
one_more() { [ "$(count_photos "$ARCHIVE")" -gt "$before" ]; }
wait_for 100 one_more || fail "no photo stored after SIGTERM"
TRACE=$ARTIFACTS/stop-term-kill-tavrin.log.strace
in_folder_sync() { tail -1 "$TRACE" | grep -Eq '^[0-9]+ +fsync\([0-9]+<[^>]*/photos/[0-9]+/[0-9]+/[0-9]+>\) = 0 \(DELAYED\)$'; }
for _ in $(seq 1 400); do
  in_folder_sync && break
  sleep 0.02
done
in_folder_sync || fail "no photo was put in place after SIGTERM"
kill -0 "$STATION_PID" 2>/dev/null || fail "tavrin ended before the SIGKILL: the test would prove nothing"
kill -KILL "$STATION_PID"
wait_end "$TRACER_PID" 100 || fail "tavrin did not end on SIGKILL"
photos=$(count_photos "$ARCHIVE")
rows=$(journal "$ARCHIVE" "SELECT count(*) FROM speed_event")
[ "$photos" -lt "$sent" ] || fail "every photo was stored before the SIGKILL: the test would prove nothing"
unnamed=()
while read -r photo; do
  rel=${photo#"$ARCHIVE"/}
  [ "$(journal "$ARCHIVE" "SELECT count(*) FROM speed_event WHERE photo_path = '$rel'")" = 1 ] || unnamed+=("$rel")
done < <(find "$ARCHIVE" -name '*.jpg')
[ "${#unnamed[@]}" -le 1 ] ||
  fail "SIGKILL while storing: ${#unnamed[@]} photos on the disk without their rows (${unnamed[*]}); only the one in hand may lack it"
[ "$rows" -ge $((photos - ${#unnamed[@]})) ] || fail "$photos photos on the disk, only $rows rows"

# Started again on the same archive (a radar that sends nothing): the photo
# whose row the kill cut short is found and recorded.
SIMLOG=$ARTIFACTS/stop-term-kill-again-radarsim.log
start_radar "$SIMLOG" stop-term-kill-again tavrin --interval 0
start_program "$ARTIFACTS/stop-term-kill-again-tavrin.log" "$RUNTIME/term-kill/tavrin"
AGAIN=$STARTED_PID
MAIN=$(station_window "$AGAIN")
[ -n "$MAIN" ] || fail "no main window of the station started again"
close_and_wait "$AGAIN" "$MAIN" tavrin
for rel in "${unnamed[@]}"; do
  found=$(journal "$ARCHIVE" "SELECT count(*) FROM station_event WHERE kind = 'photo found' AND photo_path = '$rel'
    AND photo_sha256 IS NOT NULL")
  [ "$found" = 1 ] || fail "the photo $rel, left without its row by the kill, was not recorded as found at the next start"
done
while read -r photo; do
  rel=${photo#"$ARCHIVE"/}
  [ "$(journal "$ARCHIVE" "SELECT (SELECT count(*) FROM speed_event WHERE photo_path = '$rel') +
    (SELECT count(*) FROM station_event WHERE kind = 'photo found' AND photo_path = '$rel')")" = 1 ] ||
    fail "after the next start the photo $rel is not named by exactly one row"
done < <(find "$ARCHIVE" -name '*.jpg')
verify_passes "$ARCHIVE" "SIGKILL, then started again" stop-term-kill-verify.txt
echo "SIGTERM then SIGKILL: $sent events sent, '$storing', $before photos at the SIGTERM's count, $photos at the kill, $rows rows, ${#unnamed[@]} photo without its row (${unnamed[*]:-none}); started again, it was found: every photo named once, verify passes"
