# Shared pieces of the end-to-end runs of the station's record path (each
# speed event's photo, its journal row, its entry's path): a station whose
# every sync is held (strace), its event list read through the
# accessibility bus, the radar's speed messages as sent, and the journal.
# Usage: source record_lib.sh (after lib.sh)
HERE=$(dirname "${BASH_SOURCE[0]}")
for need in strace:strace gdbus:libglib2.0-bin dbus-daemon:dbus-daemon sqlite3:sqlite3; do
  command -v "${need%%:*}" >/dev/null 2>&1 || fail "${need%%:*} is needed (Debian package ${need#*:})"
done
LAUNCHER=""
for l in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
  if [ -x "$l" ]; then LAUNCHER=$l; break; fi
done
[ -n "$LAUNCHER" ] || fail "the accessibility bus launcher is needed (Debian package at-spi2-core)"

# A session bus of our own with the accessibility bus on it, for the
# event list's entries (station_list.py); the programs started after this
# serve their windows there.
start_accessibility() {
  dbus-daemon --session --fork --print-address=3 --print-pid=4 3> "$RUNTIME/session-bus" 4> "$RUNTIME/session-bus.pid" ||
    fail "no session bus"
  PIDS+=($(cat "$RUNTIME/session-bus.pid"))
  export DBUS_SESSION_BUS_ADDRESS
  DBUS_SESSION_BUS_ADDRESS=$(head -1 "$RUNTIME/session-bus")
  "$LAUNCHER" --launch-immediately > "$ARTIFACTS/accessibility-$(basename "$0" .sh).log" 2>&1 &
  PIDS+=($!)
  a11y_up() { gdbus call --session -d org.a11y.Bus -o /org/a11y/bus -m org.a11y.Bus.GetAddress; }
  wait_for 100 a11y_up || fail "the accessibility bus did not start"
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
}

# The station's event list, one entry a line; nothing when it cannot be read.
entries() { python3 "$HERE/station_list.py" "$1" 2>/dev/null || true; }
# The last entry alone: a few calls, for a window that answers slowly while
# it stores.
last_entry() { python3 "$HERE/station_list.py" "$1" --last 2>/dev/null || true; }
# The entries of speed events (time and speed, then " * path" once stored).
speed_entries() { entries "$1" | grep -E '^[0-9]+\.[0-9]+\.[0-9]+ [0-9]+:[0-9]+:[0-9]+ [0-9]+ km/h' || true; }

# Waits (in reads of the list) until an entry matches the pattern; prints
# that entry. With `last` only the last entry is read.
wait_entry() {
  local pid=$1 reads=$2 pattern=$3 which=${4:-all} found
  for _ in $(seq 1 "$reads"); do
    if [ "$which" = last ]; then found=$(last_entry "$pid"); else found=$(entries "$pid"); fi
    found=$(echo "$found" | grep -E -- "$pattern" | tail -1 || true)
    if [ -n "$found" ]; then echo "$found"; return 0; fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.2
  done
  return 1
}

# The speeds (km/h) of the speed messages the radar sent once the station
# had read its settings and closed the settings dialogue (the close command
# 21 06 01 starts the station's monitor): those the station can hear. One a
# line, in the order sent.
sent_speeds() {
  local hex
  awk '/^<- 21 06 01/ { open = 1; next } open && /^=> FA / { print $3 }' "$1" |
    while read -r hex; do echo $((16#$hex)); done
}
sent_count() { sent_speeds "$1" | wc -l; }

# Waits until the station has closed the settings dialogue and the radar has
# sent n speed messages since, then pulls the radar's plug (SIGUSR1): it
# sends no more. Fails when that does not come in `looks` looks of 0.1 s.
send_events() {
  local log=$1 n=$2 looks=$3
  wait_for 150 grep -q '^<- 21 06 01' "$log" || fail "the station did not find its radar"
  for _ in $(seq 1 "$looks"); do
    [ "$(sent_count "$log")" -ge "$n" ] && break
    sleep 0.05
  done
  kill -USR1 "$SIM_PID"
  wait_for 50 grep -q 'radar vanished' "$log" || fail "radarsim did not stop sending"
  [ "$(sent_count "$log")" -ge "$n" ] || fail "the radar sent only $(sent_count "$log") of $n speed messages"
}

# Starts the station under strace with each fsync and fdatasync of all its
# threads held for `delay_us` microseconds at their return, as a slow disk
# holds them (the photos', their folders' and the journal's). Waits for its
# main window. Sets STATION_PID (the station), TRACER_PID (strace: it ends
# with the station and gives its exit status) and MAIN.
start_traced_station() {
  local log=$1 delay_us=$2 program=$3
  shift 3
  # (The leak checker cannot run in a traced process: off under strace.)
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
    strace -f -qq -y --seccomp-bpf -e signal=none -e trace=fsync,fdatasync \
    -e inject=fsync,fdatasync:delay_exit="$delay_us" -o "$log.strace" "$program" "$@" > "$log" 2>&1 &
  TRACER_PID=$!
  PIDS+=($TRACER_PID)
  STATION_PID=""
  for _ in $(seq 1 100); do
    STATION_PID=$(pgrep -P "$TRACER_PID" | head -1 || true)
    [ -n "$STATION_PID" ] && break
    sleep 0.1
  done
  [ -n "$STATION_PID" ] || fail "strace did not start the station: $(tail -3 "$log" | tr '\n' ' ')"
  PIDS+=($STATION_PID)
  MAIN=""
  for _ in $(seq 1 300); do
    MAIN=$(station_window "$STATION_PID")
    [ -n "$MAIN" ] && return 0
    kill -0 "$STATION_PID" 2>/dev/null || break
    sleep 0.1
  done
  fail "no window of the station under strace: $(tail -3 "$log" | tr '\n' ' ') $(x_diagnostics | tr '\n' ' ')"
}

# Waits for a child process to end (in looks of 0.1 s); sets END_STATUS to
# its exit status. False when it is still running.
wait_end() {
  local pid=$1 looks=$2
  for _ in $(seq 1 "$looks"); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && return 1
  END_STATUS=0
  wait "$pid" || END_STATUS=$?
}

# The journal of an archive, read only.
journal() { sqlite3 -readonly "$1/journal.sqlite" "$2"; }
count_photos() { find "$1" -name '*.jpg' 2>/dev/null | wc -l; }

# Every photo in the archive has the row of its event, and every row that
# names a photo names one that is there.
photos_have_rows() {
  local archive=$1 what=$2 photo rel
  while read -r photo; do
    rel=${photo#"$archive"/}
    [ "$(journal "$archive" "SELECT count(*) FROM speed_event WHERE photo_path = '$rel'")" = 1 ] ||
      fail "$what: the photo $rel has no row of its own in the journal"
  done < <(find "$archive" -name '*.jpg')
  while read -r rel; do
    [ -f "$archive/$rel" ] || fail "$what: the journal names the photo $rel, which is not there"
  done < <(journal "$archive" "SELECT photo_path FROM speed_event WHERE photo_path IS NOT NULL")
}

# Starts a station of its own whose syncs are held 0.3 s, has the radar
# send n speed events 0.3 s apart, and ends the station with SIGTERM once
# they are all logged; waits until the list says it is storing. Sets
# ARCHIVE, SIMLOG, sent and storing (the list's line), and those of
# start_traced_station.
start_and_stop() {
  local name=$1 n=$2
  local station=$RUNTIME/$name
  mkdir -p "$station"
  cp "$BIN/tavrin" "$station/tavrin"
  ARCHIVE=$station/photos
  SIMLOG=$ARTIFACTS/stop-$name-radarsim.log
  start_radar "$SIMLOG" "stop-$name" tavrin --interval 300 --random 40-140 --camera "stop-camera-$name"
  start_traced_station "$ARTIFACTS/stop-$name-tavrin.log" 300000 "$station/tavrin"
  send_events "$SIMLOG" "$n" 600
  sent=$(sent_count "$SIMLOG")
  local logged=0
  for _ in $(seq 1 20); do
    logged=$(speed_entries "$STATION_PID" | wc -l)
    [ "$logged" -ge "$sent" ] && break
    sleep 0.2
  done
  # On a loaded machine the monitor may meet two of the radar's events in
  # one pass, and the radar's protocol loses the second: what follows is
  # about the events the station logged.
  [ "$logged" -ge $((sent * 3 / 4)) ] || fail "$name: $sent speed events sent, only $logged in the list"
  sent=$logged
  kill -TERM "$STATION_PID"
  storing=$(wait_entry "$STATION_PID" 50 '^Storing [0-9]+ photos?\.\.\.$' last) ||
    fail "$name: no 'Storing N photos...' line after SIGTERM"
  import -window root "$ARTIFACTS/stop-$name-storing.png"
}

# tavrin-report verify passes on the archive.
verify_passes() {
  local archive=$1 what=$2 out=$ARTIFACTS/$3
  "$BIN/tavrin-report" --archive "$archive" verify > "$out" 2>&1 ||
    fail "$what: tavrin-report verify fails: $(tail -5 "$out" | tr '\n' ' ')"
}
