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
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$RUNTIME"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Starts an X server on a free display unless one is given.
start_display() {
  if [ -n "${E2E_DISPLAY:-}" ]; then export DISPLAY=$E2E_DISPLAY; return; fi
  for n in $(seq 90 140); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
      PIDS+=($!)
      export DISPLAY=":$n"
      for _ in $(seq 1 100); do
        xdpyinfo >/dev/null 2>&1 && return 0
        sleep 0.1
      done
      fail "no X server on :$n"
    fi
  done
  fail "no free display"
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
