# Shared pieces of the end-to-end runs: a private runtime folder (virtual
# ports and cameras), an X server of our own, and cleanup.
# Usage: source lib.sh BIN_DIR ARTIFACT_DIR
set -euo pipefail
BIN=$1
ARTIFACTS=$2
mkdir -p "$ARTIFACTS"
RUNTIME=$(mktemp -d /tmp/radar-e2e-XXXXXX)
chmod 700 "$RUNTIME"
export XDG_RUNTIME_DIR=$RUNTIME
PIDS=()

cleanup() {
  # (a process held stopped ends only once it goes on)
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null && kill -CONT "$p" 2>/dev/null || true; done
  for p in "${PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$RUNTIME"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Starts an X server of our own unless one is given. Xvfb picks a free
# display itself and reports it, so parallel runs never share a server.
# -noreset: by default the server resets when its last client leaves (the
# readiness probe), and a program connecting right then is turned away.
start_display() {
  if [ -n "${E2E_DISPLAY:-}" ]; then export DISPLAY=$E2E_DISPLAY; return; fi
  Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp -noreset > "$RUNTIME/display" \
    2> "$ARTIFACTS/xvfb-$(basename "$0" .sh).log" &
  PIDS+=($!)
  for _ in $(seq 1 100); do
    if [ -s "$RUNTIME/display" ]; then
      export DISPLAY=":$(head -1 "$RUNTIME/display")"
      wait_for 100 xdpyinfo && return 0
      fail "no X server on $DISPLAY"
    fi
    sleep 0.1
  done
  fail "Xvfb did not start"
}

# Waits (in looks of 0.1 s) until a command succeeds.
wait_for() {
  local looks=$1
  shift
  for _ in $(seq 1 "$looks"); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

# Clicks at x,y inside the window's client area.
click_at() {
  xdotool mousemove --window "$1" "$2" "$3" click 1
}

# Clicks at x,y until the log file shows the pattern: a click that comes
# before the window takes input is simply made again (up to 10 times).
click_until() {
  local win=$1 x=$2 y=$3 log=$4 pattern=$5
  for _ in $(seq 1 10); do
    click_at "$win" "$x" "$y"
    if wait_for 30 grep -q -- "$pattern" "$log"; then return 0; fi
  done
  return 1
}

# What the X side looked like, for a failure message.
x_diagnostics() {
  echo "DISPLAY=$DISPLAY; sockets: $(ls /tmp/.X11-unix 2>/dev/null | tr '\n' ' ')"
  xdpyinfo 2>&1 | head -3
}

# Starts a window program in the background with its output in a log and
# waits for a window of its process. A program that could not reach the X
# server at all is started once more after a pause; a second failure, or a
# window that never comes, fails the run with what the log and X show.
# Sets STARTED_PID.
# Starts a simulated radar (radarsim with ARGS) under its own port name
# and waits for the port. Sets SIM_PID.
#   start_radar LOG NAME ARGS...
start_radar() {
  local log=$1 name=$2
  shift 2
  "$BIN/radarsim" "$@" --name "$name" > "$log" 2>&1 &
  SIM_PID=$!
  PIDS+=($SIM_PID)
  wait_for 50 test -L "$RUNTIME/radar-ports/$name" || fail "radarsim did not publish $name"
}

start_program() {
  local log=$1
  shift
  for attempt in 1 2; do
    "$@" > "$log" 2>&1 &
    STARTED_PID=$!
    PIDS+=($STARTED_PID)
    for _ in $(seq 1 150); do
      if xdotool search --pid "$STARTED_PID" >/dev/null 2>&1; then return 0; fi
      kill -0 "$STARTED_PID" 2>/dev/null || break
      sleep 0.1
    done
    if [ "$attempt" = 1 ] && ! kill -0 "$STARTED_PID" 2>/dev/null && grep -q 'could not connect to display' "$log"; then
      echo "note: $1 could not reach the X server; starting it again" >&2
      sleep 1
      continue
    fi
    break
  done
  fail "no window of $1: $(tail -3 "$log" | tr '\n' ' ') $(x_diagnostics | tr '\n' ' ')"
}

# The station's main window is the one of 679 by 232 (its photo window is
# another); prints its id, or nothing.
station_window() {
  for w in $(xdotool search --pid "$1"); do
    if xdotool getwindowgeometry "$w" 2>/dev/null | grep -q 'Geometry: 679x232'; then echo "$w"; return; fi
  done
}

# The console's window, once it is there; prints its id, or nothing.
console_window() {
  wait_for 100 xdotool search --pid "$1" --name '^zuvrel2008v10$' >/dev/null
  xdotool search --pid "$1" --name '^zuvrel2008v10$' 2>/dev/null | head -1
}

# Visible windows of a process: its main window, and its modal note while
# one is up.
visible_windows() {
  xdotool search --onlyvisible --pid "$1" 2>/dev/null | wc -l
}
note_up() { [ "$(visible_windows "$1")" -ge 2 ]; }
note_gone() { [ "$(visible_windows "$1")" -le 1 ]; }

# Clicks at x,y in the window until the process shows a modal note (up to 10
# clicks, for a window that does not take input yet).
click_until_note() {
  local pid=$1 win=$2 x=$3 y=$4
  for _ in $(seq 1 10); do
    click_at "$win" "$x" "$y"
    if wait_for 50 note_up "$pid"; then return 0; fi
  done
  return 1
}

# Asks the window to close and waits for its program to end with status 0.
close_and_wait() {
  local pid=$1 win=$2 name=$3
  python3 "$(dirname "${BASH_SOURCE[0]}")/close_window.py" "$win"
  for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "$name did not end after its window closed"
  local status=0
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "$name ended with status $status"
}
