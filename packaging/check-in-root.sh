#!/bin/bash
# Runs as root inside a fresh minimal Debian root (scripts/package-check):
# installs the package, runs the programs as an operator (user stationop) in the dialout
# group under Xvfb, removes the package and looks for anything left.
# Prints one line per step and "N passed, N failed" at the end.
# Usage: check-in-root.sh PACKAGE.deb
set -uo pipefail
deb=$1
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 PATH=/usr/sbin:/usr/bin:/sbin:/bin
passed=0
failed=0
ok() { echo "ok    $*"; passed=$((passed + 1)); }
bad() { echo "FAIL  $*"; failed=$((failed + 1)); }
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}
logs=/var/tmp/check-logs
mkdir -p "$logs"
show() { sed 's/^/      | /' "$@" | tail -15; }

# --- install
if apt-get update > "$logs/update.log" 2>&1; then
  ok "apt-get update"
else
  bad "apt-get update"; show "$logs/update.log"; finish
fi
if apt-get install -y --no-install-recommends "$deb" > "$logs/install.log" 2>&1; then
  ok "apt-get install $(basename "$deb"): $(grep -o '[0-9]* newly installed' "$logs/install.log")"
else
  bad "apt-get install $(basename "$deb")"; show "$logs/install.log"; finish
fi
dpkg -L radarstation | sort > "$logs/files"
commands=$(grep '^/usr/bin/.' "$logs/files" | xargs -n1 basename | tr '\n' ' ')
for command in tavrin zuvrel radarsim; do
  case " $commands " in *" $command "*) ;; *) bad "/usr/bin/$command missing" ;; esac
done
for command in $commands; do
  missing=$(ldd "/usr/bin/$command" | grep 'not found' || true)
  if [ -z "$missing" ]; then ok "/usr/bin/$command: every library found"; else bad "/usr/bin/$command: $missing"; fi
  [ -f "/usr/share/man/man1/$command.1.gz" ] || absent="${absent:-} /usr/share/man/man1/$command.1.gz"
done
plugins=$(dirname "$(find /usr/lib -path '*/gstreamer-1.0/libgstapp.so' | head -1)")
for plugin in app videoconvertscale videotestsrc video4linux2; do
  if [ -f "$plugins/libgst$plugin.so" ]; then ok "GStreamer plugin $plugin"; else bad "GStreamer plugin $plugin missing"; fi
done
for f in /usr/share/applications/tavrin.desktop /usr/share/applications/zuvrel.desktop \
  /usr/share/icons/hicolor/scalable/apps/tavrin.svg /usr/share/icons/hicolor/scalable/apps/zuvrel.svg \
  /usr/share/doc/radarstation/hardware.md; do
  [ -f "$f" ] || absent="${absent:-} $f"
done
if [ -z "${absent:-}" ]; then ok "desktop entries, icons, manual pages and hardware notes in place"; else bad "missing:$absent"; fi

# --- the X server for the run (a tool of the check, not of the package)
if apt-get install -y --no-install-recommends xvfb x11-apps > "$logs/xvfb.log" 2>&1; then
  ok "apt-get install xvfb x11-apps (for the run and its screenshot)"
else
  bad "apt-get install xvfb"; show "$logs/xvfb.log"; finish
fi

# --- an operator: unprivileged, in the dialout group
if ! useradd --create-home --shell /bin/bash --groups dialout stationop; then bad "useradd stationop"; finish; fi
uid=$(id -u stationop)
if id -nG stationop | grep -qw dialout && [ "$uid" -ne 0 ]; then
  ok "user stationop (uid $uid, groups: $(id -nG stationop))"
else
  bad "user stationop"
fi
runtime=/run/user/$uid
mkdir -p "$runtime"
chown stationop:stationop "$runtime"
chmod 700 "$runtime"
home=/home/stationop
as_operator() {
  setpriv --reuid=stationop --regid=stationop --init-groups \
    env -i HOME=$home USER=stationop LOGNAME=stationop PATH=/usr/bin:/bin XDG_RUNTIME_DIR=$runtime LC_ALL=C.UTF-8 "$@"
}

helped=""
for command in tavrin radarsim tavrin-report; do
  case " $commands " in *" $command "*) ;; *) continue ;; esac
  if as_operator "$command" --help > "$logs/$command.help" 2>&1 && grep -q "$command" "$logs/$command.help"; then
    helped="$helped $command"
  else
    bad "$command --help"; show "$logs/$command.help"
  fi
done
[ -n "$helped" ] && ok "--help as stationop:$helped"

cat > $home/run.sh <<'EOF'
# As the operator: a simulated radar with a virtual camera, an X server,
# then tavrin for eight seconds (a screenshot after six) and zuvrel for three.
cd "$HOME"
radarsim tavrin --camera cam1 --interval 700 > radarsim.log 2>&1 &
sim=$!
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3> display 2> xvfb.log &
xvfb=$!
for _ in $(seq 50); do [ -s display ] && [ -L "$XDG_RUNTIME_DIR/radar-ports/radarsim-tavrin" ] && break; sleep 0.2; done
export DISPLAY=:$(head -1 display) QT_QPA_PLATFORM=xcb
tavrin > tavrin.log 2>&1 &
station=$!
sleep 6
xwd -root -silent > station.xwd 2>/dev/null
sleep 2
if kill -0 $station 2>/dev/null; then echo "tavrin ran 8 s" > tavrin.result; else wait $station; echo "tavrin ended early with status $?" > tavrin.result; fi
kill $station 2>/dev/null; wait $station 2>/dev/null
zuvrel > zuvrel.log 2>&1 &
console=$!
sleep 3
if kill -0 $console 2>/dev/null; then echo "zuvrel ran 3 s" > zuvrel.result; else wait $console; echo "zuvrel ended early with status $?" > zuvrel.result; fi
kill $console 2>/dev/null; wait $console 2>/dev/null
kill $sim $xvfb 2>/dev/null
wait $sim $xvfb 2>/dev/null
true
EOF
chown stationop:stationop $home/run.sh
as_operator bash $home/run.sh
for program in tavrin zuvrel; do
  result=$(cat "$home/$program.result" 2>/dev/null || echo "$program did not run")
  case "$result" in
    *ran*) ok "$program as stationop under Xvfb: $result" ;;
    *) bad "$program as stationop under Xvfb: $result"; show "$home/$program.log" ;;
  esac
done
if grep -q '^<- 21 03' $home/radarsim.log; then
  ok "tavrin found the simulated radar and read its settings (radarsim: $(grep -c '^=> FA' $home/radarsim.log) speed events sent)"
else
  bad "tavrin never read the radar's settings"; show $home/radarsim.log
fi
photos=$home/Pictures/tavrin
count=$(find "$photos" -name '*.jpg' 2>/dev/null | wc -l)
if [ "$count" -ge 3 ]; then
  ok "$count photos in the operator's pictures folder, e.g. $(find "$photos" -name '*.jpg' | sort | head -1)"
else
  bad "$count photos in $photos"; show $home/tavrin.log
fi
notjpeg=0
foreign=0
while read -r photo; do
  [ "$(head -c 3 "$photo" | od -An -tx1 | tr -d ' ')" = ffd8ff ] || notjpeg=$((notjpeg + 1))
  [ "$(stat -c %U "$photo")" = stationop ] || foreign=$((foreign + 1))
done < <(find "$photos" -name '*.jpg' 2>/dev/null)
if [ "$notjpeg" -eq 0 ] && [ "$foreign" -eq 0 ]; then
  ok "every photo ($count) is a JPEG owned by stationop"
else
  bad "$notjpeg photos are no JPEG, $foreign not owned by stationop"
fi
if [ -e /usr/bin/photos ]; then bad "an archive appeared beside the installed program"; else ok "nothing written beside the installed program"; fi

cp $home/*.log $home/station.xwd "$logs/" 2>/dev/null

# --- remove
if apt-get remove -y radarstation > "$logs/remove.log" 2>&1; then
  ok "apt-get remove radarstation"
else
  bad "apt-get remove radarstation"; show "$logs/remove.log"
fi
status=$(dpkg-query -W -f='${db:Status-Abbrev}' radarstation 2>/dev/null || true)
case "$status" in
  "" | un*) ok "dpkg: radarstation not installed (no configuration files kept)" ;;
  *) bad "dpkg status of radarstation: $status" ;;
esac
left=0
while read -r path; do
  if [ -f "$path" ] || [ -L "$path" ]; then echo "      left: $path"; left=$((left + 1)); fi
done < "$logs/files"
for dir in /usr/share/doc/radarstation; do [ -e "$dir" ] && { echo "      left: $dir"; left=$((left + 1)); }; done
while read -r path; do
  echo "      left: $path"
  left=$((left + 1))
done < <(find / -xdev \( -name 'tavrin*' -o -name 'zuvrel*' -o -name 'radarsim*' -o -name 'radarstation*' \) \
  -not -path '/home/*' -not -path '/var/tmp/*' -not -path '/proc/*' 2>/dev/null)
if [ "$left" -eq 0 ]; then
  ok "nothing of the programs left ($(wc -l < "$logs/files") packaged paths gone; the operator's photos stay in $photos)"
else
  bad "$left paths left behind"
fi
finish
