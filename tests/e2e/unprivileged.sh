#!/usr/bin/env bash
# Runs a test once more as an unprivileged user when the suite runs as root.
# Root gets past exclusive opens, file modes and device permissions that
# stop every operator, so what opens ports is also run without it.
# Usage: unprivileged.sh program PROGRAM [ARGS...]
#        unprivileged.sh e2e SCRIPT BIN_DIR ARTIFACT_DIR
# Started by anyone but root it does nothing and ends with 77 (skipped): the
# plain runs are unprivileged already.
#
# The user (nobody, 65534, or UNPRIVILEGED_UID) gets a home and a runtime
# folder of its own (mode 0700: the virtual ports folder counts only when
# the user owns it). What it runs is copied to a folder it can read, since
# the build tree may lie under a home it cannot enter; the artifacts of an
# end-to-end run come back to ARTIFACT_DIR/unprivileged.
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then
  echo "not root: the plain runs already run unprivileged"
  exit 77
fi
uid=${UNPRIVILEGED_UID:-65534}
mode=$1
shift

stage=$(mktemp -d /tmp/radar-unprivileged-XXXXXX)
trap 'rm -rf "$stage"' EXIT
chmod 755 "$stage"
mkdir "$stage/bin" "$stage/home" "$stage/runtime"
chown "$uid:$uid" "$stage/home" "$stage/runtime"
chmod 700 "$stage/home" "$stage/runtime"

# A leak-checker suppressions file in the source tree goes along too.
if [[ "${LSAN_OPTIONS:-}" =~ (^|:)suppressions=([^:]+) ]]; then
  supp=${BASH_REMATCH[2]}
  cp "$supp" "$stage/lsan.supp"
  LSAN_OPTIONS=${LSAN_OPTIONS/suppressions=$supp/suppressions=$stage/lsan.supp}
  export LSAN_OPTIONS
fi

as_user() {
  (cd "$stage/home" &&
    setpriv --reuid="$uid" --regid="$uid" --clear-groups \
      env HOME="$stage/home" XDG_RUNTIME_DIR="$stage/runtime" "$@")
}

status=0
case "$mode" in
  program)
    program=$1
    shift
    cp "$program" "$stage/bin/"
    echo "== $(basename "$program") as uid $uid"
    as_user "$stage/bin/$(basename "$program")" "$@" || status=$?
    ;;
  e2e)
    script=$1 bin=$2 artifacts=$3
    mkdir "$stage/e2e" "$stage/artifacts"
    cp "$(dirname "$script")"/*.sh "$(dirname "$script")"/*.py "$stage/e2e/"
    # The network camera's server, for the runs with an IP camera.
    cp "$(dirname "$script")/../support/camera_server.py" "$stage/e2e/"
    for p in radarsim tavrin tavrin-report zuvrel; do
      if [ -e "$bin/$p" ]; then cp "$bin/$p" "$stage/bin/"; fi
    done
    chown "$uid:$uid" "$stage/artifacts"
    echo "== $(basename "$script") as uid $uid"
    as_user bash "$stage/e2e/$(basename "$script")" "$stage/bin" "$stage/artifacts" || status=$?
    mkdir -p "$artifacts/unprivileged"
    cp -r "$stage/artifacts/." "$artifacts/unprivileged/"
    ;;
  *)
    echo "unknown mode: $mode (program or e2e)" >&2
    exit 2
    ;;
esac
exit $status
