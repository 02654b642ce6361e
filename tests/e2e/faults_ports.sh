#!/usr/bin/env bash
# A hostile virtual ports folder: owned by another user, writable by the
# group, or holding links to the system console, to a regular file, to a
# FIFO and in a loop. `radarsim list` and tavrin's start-up search must end,
# list nothing from a folder they may not trust, and open none of those
# targets (seen with strace where the machine has it). Nothing here opens
# the console itself: only the programs are asked to, and must refuse.
# Usage: faults_ports.sh BIN_DIR ARTIFACT_DIR
source "$(dirname "$0")/lib.sh" "$1" "$2"
start_display
export QT_QPA_PLATFORM=xcb
PORTS=$RUNTIME/radar-ports
TRACE=()
if command -v strace >/dev/null 2>&1; then TRACE=(strace -f -qq -e trace=open,openat,creat -o "$RUNTIME/trace"); else
  echo "no strace here: the refusal is checked by what the programs list and by their ending"
fi

# A real radar on a line of its own, for links that would work if followed.
mkdir -p "$RUNTIME/sim"
chmod 700 "$RUNTIME/sim"
XDG_RUNTIME_DIR=$RUNTIME/sim "$BIN/radarsim" tavrin --interval 0 --name real > "$ARTIFACTS/faults-ports-radarsim.log" 2>&1 &
PIDS+=($!)
wait_for 50 test -L "$RUNTIME/sim/radar-ports/real" || fail "radarsim did not publish its port"
PTY=$(readlink "$RUNTIME/sim/radar-ports/real")

# Checks one folder: the list, and what the search opened.
# Usage: check CASE EXPECTED_LIST
check() {
  local what=$1 expected=$2 listed status=0
  rm -f "$RUNTIME/trace"
  listed=$(timeout 20 "${TRACE[@]}" "$BIN/radarsim" list | tr '\n' ' ') || status=$?
  [ "$status" = 0 ] || fail "$what: radarsim list ended with status $status"
  [ "$listed" = "$expected" ] || fail "$what: radarsim list gave '$listed', not '$expected'"
  opened "$what" "radarsim list"

  # tavrin's start-up search ends with "Tavrin not found!" (its note and the
  # main window share the caption) and opens nothing of the folder's.
  rm -f "$RUNTIME/trace"
  mkdir -p "$RUNTIME/station"
  cp "$BIN/tavrin" "$RUNTIME/station/tavrin"
  "${TRACE[@]}" "$RUNTIME/station/tavrin" > "$ARTIFACTS/faults-ports-tavrin.log" 2>&1 &
  local runner=$!
  PIDS+=($runner)
  notes() { xdotool search --onlyvisible --name '^TavrinSpeed2008v10b$' 2>/dev/null | wc -l; }
  for _ in $(seq 1 200); do [ "$(notes)" -ge 1 ] && break; kill -0 "$runner" 2>/dev/null || break; sleep 0.1; done
  [ "$(notes)" -ge 1 ] || fail "$what: tavrin's search did not end with its note"
  local tavrin=$runner
  if [ ${#TRACE[@]} -gt 0 ]; then tavrin=$(pgrep -P "$runner" | head -1); fi
  kill -TERM "$tavrin"
  for _ in $(seq 1 100); do kill -0 "$runner" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$runner" 2>/dev/null && fail "$what: tavrin did not end on SIGTERM"
  wait "$runner" || true
  opened "$what" tavrin
  echo "$what: listed '$listed', tavrin's search ended, nothing of the folder opened"
}

# Fails when the trace shows an open of the console, of a link in the
# folder or of what the links point to.
opened() {
  [ ${#TRACE[@]} -gt 0 ] || return 0
  local hits
  grep -q 'openat(' "$RUNTIME/trace" || fail "$1: the trace of $2 shows no open at all"
  hits=$(grep -E 'open(at)?\(' "$RUNTIME/trace" | grep -E "\"/dev/console\"|\"$PORTS/|\"$RUNTIME/targets/|\"$PTY\"" || true)
  [ -z "$hits" ] || fail "$1: $2 opened: $hits"
}

mkdir -p "$RUNTIME/targets"
echo "not a port" > "$RUNTIME/targets/file"
mkfifo "$RUNTIME/targets/fifo"

# Writable by the group: ignored as a whole, the working link too.
mkdir -m 700 "$PORTS"
ln -s "$PTY" "$PORTS/radar"
chmod 770 "$PORTS"
check "group-writable folder" ""
chmod 700 "$PORTS"

# Owned by another user (only root can make one here).
if [ "$(id -u)" = 0 ]; then
  chown 65534:65534 "$PORTS"
  check "folder of another user" ""
  chown 0:0 "$PORTS"
else
  echo "skipped the folder of another user: only root can give a folder away"
fi

# Our own folder, but links to what is no serial port: listed at most by
# name (the folder is trusted), never opened; the loop is not even listed.
rm -f "$PORTS/radar"
ln -s /dev/console "$PORTS/console"
ln -s "$RUNTIME/targets/file" "$PORTS/file"
ln -s "$RUNTIME/targets/fifo" "$PORTS/fifo"
ln -s "$PORTS/loop2" "$PORTS/loop1"
ln -s "$PORTS/loop1" "$PORTS/loop2"
ln -s "$PORTS/self" "$PORTS/self"
hardware=$(XDG_RUNTIME_DIR=$RUNTIME/none timeout 20 "$BIN/radarsim" list | tr '\n' ' ')
check "links to the console, a file, a FIFO and in a loop" "${hardware}console fifo file "
