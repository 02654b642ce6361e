#!/usr/bin/env bash
# The real tavrin stopped twice while photos wait for a slow disk (every
# fsync and fdatasync held 0.3 s by strace, 24 speed events 0.3 s apart):
# the first SIGTERM has it store what waits ("Storing N photos..."), the
# second ends it after the photo in hand. The events whose photos were not
# stored keep their rows, with why ("not stored: ..."), the photos stored
# keep theirs, the journal ends with the station's stop, and
# tavrin-report verify passes.
# Usage: record_stop_twice_e2e.sh BIN_DIR ARTIFACT_DIR
source "$(dirname "$0")/lib.sh" "$1" "$2"
source "$(dirname "$0")/record_lib.sh"
start_display
export QT_QPA_PLATFORM=xcb
start_accessibility

start_and_stop term-term 24
before=$(count_photos "$ARCHIVE")
kill -TERM "$STATION_PID"
wait_end "$TRACER_PID" 600 || fail "tavrin did not end on the second SIGTERM"
[ "$END_STATUS" = 0 ] || fail "tavrin ended with status $END_STATUS on the second SIGTERM"
photos=$(count_photos "$ARCHIVE")
rows=$(journal "$ARCHIVE" "SELECT count(*) FROM speed_event")
# (An event before the camera's first frame has no picture to store.)
unstored=$(journal "$ARCHIVE" "SELECT count(*) FROM speed_event WHERE photo_path IS NULL AND
  (photo_error LIKE 'not stored%' OR photo_error = 'no picture')")
[ "$photos" -le $((before + 2)) ] ||
  fail "the second SIGTERM did not cut the storing short: $before photos when it came, $photos in the end"
[ "$rows" = "$sent" ] || fail "$sent speed events sent, $rows rows in the journal"
[ "$unstored" = $((sent - photos)) ] ||
  fail "$((sent - photos)) events without their photo, $unstored rows say 'not stored': $(journal "$ARCHIVE" \
    "SELECT list_text || ': ' || ifnull(photo_path, '-') || ', ' || ifnull(photo_error, '-') FROM speed_event")"
[ "$unstored" -ge 1 ] || fail "every photo was stored before the second SIGTERM: the test would prove nothing"
photos_have_rows "$ARCHIVE" "SIGTERM twice"
[ "$(journal "$ARCHIVE" "SELECT kind FROM station_event ORDER BY id DESC LIMIT 1")" = stop ] ||
  fail "the journal does not end with the stop after two SIGTERMs"
verify_passes "$ARCHIVE" "SIGTERM twice" stop-term-term-verify.txt
echo "SIGTERM twice: $sent events sent, '$storing', $before photos at the second SIGTERM, $photos in the end; $rows rows, $unstored of them 'not stored'; the journal ends with the stop"
