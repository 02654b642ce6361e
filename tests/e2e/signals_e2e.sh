#!/usr/bin/env bash
# The real tavrin and zuvrel under X against radarsim, each ended by SIGTERM,
# SIGINT and SIGHUP while it works, as a logout, `systemctl stop` or Ctrl-C
# end it: the station while speed events keep it storing photos, the console
# while it measures continuously with a note up. Each must end as when its
# window is closed: exit status 0, and no temporary or cut file in the
# photo archive; the station's journal beside the photos ends with its stop
# and names every photo stored.
# Usage: signals_e2e.sh BIN_DIR ARTIFACT_DIR
source "$(dirname "$0")/lib.sh" "$1" "$2"
start_display
export QT_QPA_PLATFORM=xcb

stop_radar() {
  kill "$SIM_PID" 2>/dev/null || true
  wait "$SIM_PID" 2>/dev/null || true
}

# Sends the signal and waits (in looks of 0.1 s) for the program to end;
# fails unless it ended by itself with status 0.
end_by_signal() {
  local pid=$1 signal=$2 what=$3
  kill -s "$signal" "$pid"
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "$what did not end on $signal"
  local status=0
  wait "$pid" || status=$?
  [ "$status" = 0 ] || fail "$what ended on $signal with status $status"
}

count_lines() { grep -c -- "$2" "$1" 2>/dev/null || true; }

for signal in TERM INT HUP; do
  # ---- the station, saving a photo every tenth of a second
  STATION=$RUNTIME/station-$signal
  mkdir -p "$STATION"
  cp "$BIN/tavrin" "$STATION/tavrin"
  start_radar "$ARTIFACTS/signals-station-radarsim-$signal.log" "sig-tavrin-$signal" \
    tavrin --interval 100 --random 40-140 --camera "sig-camera-$signal"
  start_program "$ARTIFACTS/signals-tavrin-$signal.log" "$STATION/tavrin"
  TAVRIN=$STARTED_PID
  count_photos() { find "$STATION/photos" -name '*.jpg' 2>/dev/null | wc -l; }
  for _ in $(seq 1 150); do [ "$(count_photos)" -ge 5 ] && break; sleep 0.1; done
  [ "$(count_photos)" -ge 5 ] || fail "tavrin stored fewer than 5 photos before SIG$signal"
  end_by_signal "$TAVRIN" "$signal" tavrin
  stop_radar
  leftovers=$(find "$STATION/photos" -type f ! -name '*.jpg' ! -name journal.sqlite)
  [ -z "$leftovers" ] || fail "tavrin left after SIG$signal: $leftovers"
  last=$(sqlite3 -readonly "$STATION/photos/journal.sqlite" "SELECT kind FROM station_event ORDER BY id DESC LIMIT 1")
  [ "$last" = stop ] || fail "the journal does not end with the stop after SIG$signal: $last"
  "$BIN/tavrin-report" --archive "$STATION/photos" verify > "$ARTIFACTS/signals-verify-$signal.txt" 2>&1 ||
    fail "photos and journal differ after SIG$signal: $(tail -3 "$ARTIFACTS/signals-verify-$signal.txt" | tr '\n' ' ')"
  while read -r photo; do
    identify -regard-warnings -format '%k' "$photo" >/dev/null 2>&1 || fail "photo $photo is not whole after SIG$signal"
  done < <(find "$STATION/photos" -name '*.jpg' -size +0)
  echo "tavrin ended on SIG$signal with status 0: $(count_photos) whole photos, each with its journal row, nothing else in the archive"

  # ---- the console, measuring continuously, with the note of Write Config up
  RADARLOG=$ARTIFACTS/signals-console-radarsim-$signal.log
  start_radar "$RADARLOG" "sig-zuvrel-$signal" zuvrel --targets 2,123,45
  start_program "$ARTIFACTS/signals-zuvrel-$signal.log" "$BIN/zuvrel"
  ZUVREL=$STARTED_PID
  WIN=$(console_window "$ZUVREL")
  [ -n "$WIN" ] || fail "no zuvrel window"
  sleep 0.5
  # Radar Connect: Button1 (16,16,221,25) inside GroupBox1 at 0,0.
  click_until "$WIN" 126 28 "$RADARLOG" '<- 21 03' || fail "zuvrel read no configuration"
  sleep 0.3
  # Constant measurement: CheckBox1 (25,106,221,17) inside GroupBox2 at 0,49.
  before=$(count_lines "$RADARLOG" '<- 21 06')
  click_at "$WIN" 35 163
  for _ in $(seq 1 100); do [ "$(count_lines "$RADARLOG" '<- 21 06')" -ge $((before + 3)) ] && break; sleep 0.1; done
  [ "$(count_lines "$RADARLOG" '<- 21 06')" -ge $((before + 3)) ] || fail "zuvrel does not measure continuously"
  # Write Config: Button3 (15,276,221,25) inside GroupBox3 at 0,184; its note stays up.
  click_at "$WIN" 125 472
  wait_for 50 grep -q '<- 21 04' "$RADARLOG" || fail "zuvrel wrote no configuration"
  visible() { xdotool search --onlyvisible --pid "$ZUVREL" 2>/dev/null | wc -l; }
  for _ in $(seq 1 50); do [ "$(visible)" -ge 2 ] && break; sleep 0.1; done
  [ "$(visible)" -ge 2 ] || fail "no note of Write Config"
  import -window root "$ARTIFACTS/signals-console-$signal.png"
  end_by_signal "$ZUVREL" "$signal" zuvrel
  stop_radar
  echo "zuvrel ended on SIG$signal with status 0 while measuring, its note up"
done
