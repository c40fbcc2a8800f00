#!/bin/bash
# Runs as the seat user, in that user's session: the desktop program on a
# virtual X display, with the tray host the ui tests stand in (a watcher of
# status notifier items on a bus of its own, served by dbusmock), to its
# first frame. Checks that it drew with Qt's SVG plugins (the logo), that its
# icon registered on the tray, and that it keeps its log in the user's state
# folder, then prints "program: running" and keeps the program running (the
# user's desktop, which keeps a tunnel up when another session of the user
# ends) until it is stopped. Exits non-zero, with the program's output, when
# a check fails.
set -euo pipefail
here="$(dirname "$(readlink -f "$0")")"
# shellcheck source=wait_for.sh
. "$here/wait_for.sh"
dir="$(mktemp -d)"
pids=()
finish() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap finish EXIT
failed() {
  echo "program: $*"
  echo "program: its output:"
  cat "$dir/program.log" 2>/dev/null || true
  exit 1
}

Xvfb :7 -nolisten tcp -screen 0 1280x1024x24 >"$dir/xvfb.log" 2>&1 &
pids+=($!)
wait_for 30 test -S /tmp/.X11-unix/X7 || failed "no X display"
bus="unix:path=$dir/bus"
dbus-daemon --session --nofork --nopidfile --address="$bus" >"$dir/bus.log" 2>&1 &
pids+=($!)
wait_for 30 test -S "$dir/bus" || failed "no bus"
# The template serves the address it is given as the system bus.
DBUS_SYSTEM_BUS_ADDRESS="$bus" python3 -m dbusmock --template "$here/status_notifier_watcher.py" >"$dir/mock.log" 2>&1 &
pids+=($!)
has_watcher() {
  busctl --address="$bus" call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus \
    NameHasOwner s org.kde.StatusNotifierWatcher | grep -q true
}
wait_for 30 has_watcher || { cat "$dir/mock.log"; failed "no tray host"; }

rm -f "$HOME/.local/state/talpex/ui.log"
DISPLAY=:7 QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS="$bus" Talpex >"$dir/program.log" 2>&1 &
program=$!
pids+=("$program")
wait_for 60 grep -q "login: first frame" "$dir/program.log" || failed "no first frame"
echo "program: first frame on the X display as $(id -un), in session $XDG_SESSION_ID on $XDG_SEAT"
grep -q "imageformats/libqsvg.so" "/proc/$program/maps" || failed "Qt's SVG image plugin is not loaded (no logo)"
echo "program: it drew with Qt's SVG image plugin (the logo)"
registered() {
  busctl --address="$bus" call org.kde.StatusNotifierWatcher /StatusNotifierWatcher org.freedesktop.DBus.Mock \
    GetMethodCalls s RegisterStatusNotifierItem | grep -qv '^a(tav) 0$'
}
wait_for 30 registered || failed "its icon did not register on the tray"
echo "program: its icon registered on the tray"
[ -s "$HOME/.local/state/talpex/ui.log" ] || failed "no log in ~/.local/state/talpex/"
echo "program: its log is ~/.local/state/talpex/ui.log"
echo "program: running"
wait "$program"
