#!/usr/bin/env bash
# The real tavrin with an IP camera (GStreamer's RTSP server on loopback,
# H.264 at 1280x720) that is away when the station starts, comes, goes and
# comes back:
# - the camera's note is up while the radar is probed and its events are
#   logged (the note holds nothing up);
# - once the server is there, the camera is taken without a click ("Camera
#   ipcam back") and the photos are the camera's 1280x720 frames;
# - the server stopped: "Camera ipcam stopped", and the radar's events go on
#   being logged and recorded;
# - the server started again on the same port: "Camera ipcam back" again,
#   and the photos after it come from the camera.
# Usage: camera_return_e2e.sh BIN_DIR ARTIFACT_DIR [CAMERA_SERVER [PYTHON]]
# (the server script beside this one, or the tests' own; Debian's python3,
# which has GStreamer's bindings)
source "$(dirname "$0")/lib.sh" "$1" "$2"
source "$(dirname "$0")/record_lib.sh"
SERVER=${3:-}
if [ -z "$SERVER" ]; then
  for s in "$(dirname "$0")/camera_server.py" "$(dirname "$0")/../support/camera_server.py"; do
    if [ -r "$s" ]; then SERVER=$s; break; fi
  done
fi
[ -n "$SERVER" ] || fail "no camera_server.py"
PY=${4:-/usr/bin/python3}
start_display
export QT_QPA_PLATFORM=xcb
start_accessibility
export GST_PLUGIN_FEATURE_RANK=v4l2deviceprovider:NONE,pipewiredeviceprovider:NONE,libcameraprovider:NONE,decklinkdeviceprovider:NONE

# A free port for the server, the same each time it starts.
PORT=$("$PY" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
SERVER_PID=""
serve() {
  "$PY" "$SERVER" rtsp h264 --port "$PORT" --width 1280 --height 720 --fps 25 \
    > "$RUNTIME/server.out" 2>> "$ARTIFACTS/camera-return-server.log" < <(sleep 600) &
  SERVER_PID=$!
  PIDS+=($SERVER_PID)
  wait_for 150 grep -q '^ready' "$RUNTIME/server.out" || fail "the RTSP server did not start"
}
unserve() {
  kill "$SERVER_PID"
  wait "$SERVER_PID" 2>/dev/null || true
}

mkdir -p "$RUNTIME/radar-cameras"
chmod 700 "$RUNTIME/radar-cameras"
echo "rtspsrc location=rtsp://127.0.0.1:$PORT/cam ! decodebin" > "$RUNTIME/radar-cameras/ipcam"

STATION=$RUNTIME/station
mkdir -p "$STATION"
cp "$BIN/tavrin" "$STATION/tavrin"
ARCHIVE=$STATION/photos
SIMLOG=$ARTIFACTS/camera-return-radarsim.log
start_radar "$SIMLOG" ipcam-tavrin tavrin --interval 700 --random 40-140
start_program "$ARTIFACTS/camera-return-tavrin.log" "$STATION/tavrin"
TAVRIN=$STARTED_PID
MAIN=$(station_window "$TAVRIN")
[ -n "$MAIN" ] || fail "no main window"

rows() { journal "$ARCHIVE" "SELECT count(*) FROM speed_event" 2>/dev/null || echo 0; }
# Waits for two more photos; the newest must be the camera's 1280x720.
camera_photos() {
  local when=$1 from newest size
  from=$(photos)
  more_photos() { [ "$(photos)" -ge $((from + 2)) ]; }
  wait_for 100 more_photos || fail "no photos $when ($(photos) in the archive)"
  newest=$(find "$ARCHIVE" -name '*.jpg' -printf '%T@ %p\n' | sort -n | tail -1 | cut -d' ' -f2-)
  size=$(identify -format '%wx%h' "$newest")
  [ "$size" = 1280x720 ] || fail "a photo of $size $when, not the camera's 1280x720: $newest"
}
# A note of the station's is up: a visible window that is neither its main
# window nor its photo window.
camera_note_up() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$TAVRIN" 2>/dev/null); do
    [ "$w" = "$MAIN" ] && continue
    [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "JPEG CAPTURE" ] && continue
    return 0
  done
  return 1
}
photos() { find "$ARCHIVE" -name '*.jpg' | wc -l; }

# Away at start: the note is up, and the radar was found and is heard all
# the same.
wait_for 150 camera_note_up || fail "no note for the camera that cannot start"
wait_for 150 grep -q '^<- 21 06 01' "$SIMLOG" || fail "the radar was not probed while the camera's note was up"
before=$(rows)
more_rows() { [ "$(rows)" -ge $((before + 2)) ]; }
wait_for 100 more_rows || fail "no events recorded while the camera's note was up ($(rows) rows)"
camera_note_up || fail "the note went by itself"
nopicture=$(journal "$ARCHIVE" "SELECT count(*) FROM speed_event WHERE photo_error = 'no picture'")
[ "$nopicture" = "$(rows)" ] || fail "$(rows) events before the camera came, $nopicture of them with no picture"
import -window root "$ARTIFACTS/camera-return-note.png"
grep -q 'could not be started' <(journal "$ARCHIVE" "SELECT detail FROM station_event WHERE kind = 'camera failed'") ||
  fail "the journal has no 'camera failed' row"

# The camera comes: taken without a click, the note still up.
serve
wait_entry "$TAVRIN" 150 '^Camera ipcam back$' > /dev/null || fail "the camera was not taken once its server was there"
camera_photos "once the camera came"

# The server goes: listed, and the events go on.
unserve
wait_entry "$TAVRIN" 150 '^Camera ipcam stopped$' > /dev/null || fail "the camera's stop was not listed"
before=$(rows)
wait_for 100 more_rows || fail "no events recorded while the camera was away ($(rows) rows)"
# Those events have no photo: the photo window's last picture shows an
# earlier vehicle. (The one whose capture came before the stop was seen may
# still have its frame.)
away=$(journal "$ARCHIVE" "SELECT count(*) FROM speed_event WHERE id > $before + 1 AND photo_error = 'no picture'")
[ "$away" -ge 1 ] || fail "the events while the camera was away were stored with an earlier picture"

# And comes back on the same port.
serve
backs() { entries "$TAVRIN" | grep -c '^Camera ipcam back$' || true; }
two_backs() { [ "$(backs)" -ge 2 ]; }
wait_for 300 two_backs || fail "the camera was not taken again once its server was back"
camera_photos "once the camera was back"
xdotool windowraise "$MAIN"
import -window root "$ARTIFACTS/camera-return.png"

# Closing: the note first, then the window.
kill -USR1 "$SIM_PID"
for w in $(xdotool search --onlyvisible --pid "$TAVRIN"); do
  [ "$w" = "$MAIN" ] || xdotool key --window "$w" Return 2>/dev/null || true
done
for _ in $(seq 1 50); do camera_note_up || break; sleep 0.1; done
close_and_wait "$TAVRIN" "$MAIN" tavrin
verify_passes "$ARCHIVE" "camera return" camera-return-verify.txt
kinds=$(journal "$ARCHIVE" "SELECT group_concat(kind, ', ') FROM (SELECT kind FROM station_event WHERE kind LIKE 'camera%' ORDER BY id)")
echo "camera return: $(rows) events recorded, $(photos) photos at 1280x720; camera happenings: $kinds"
