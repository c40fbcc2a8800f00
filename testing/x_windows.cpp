/*
 * Asks and drives an X display through short-lived helper processes. Questions and requests that
 * need the X protocol go to one embedded Python script, which picks a branch by its command word
 * and prints its answer; searching, resizing, moving and key presses go to xdotool. The functions
 * turn the printed text into strings, numbers or flags. Each call opens its own connection to the
 * display, so no state is kept between calls.
 */
#include "testing/x_windows.h"

#include <sstream>
#include <stdexcept>

#include "testing/dbus_mock.h"

namespace talpex::testkit::x_windows {

namespace {

// One python3-xlib script for every question and request: xlib DISPLAY COMMAND ARGS...
const char* const kXlib = R"(
import sys
from Xlib import X, Xatom, display, protocol
d = display.Display(sys.argv[1])
command, args = sys.argv[2], sys.argv[3:]
root = d.screen().root
def window(id): return d.create_resource_object('window', int(id))
if command == 'close':
    protocols, delete = d.intern_atom('WM_PROTOCOLS'), d.intern_atom('WM_DELETE_WINDOW')
    event = protocol.event.ClientMessage(window=window(args[0]), client_type=protocols,
                                         data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window(args[0]).send_event(event, event_mask=X.NoEventMask)
elif command == 'state':
    p = window(args[0]).get_full_property(d.intern_atom('WM_STATE'), X.AnyPropertyType)
    print('none' if p is None else {0: 'withdrawn', 1: 'normal', 3: 'iconic'}.get(p.value[0], 'other'))
elif command == 'geometry':
    w = window(args[0])
    g = w.get_geometry()
    at = root.translate_coords(w, 0, 0)
    print(at.x, at.y, g.width, g.height)
elif command == 'class':
    print(','.join(window(args[0]).get_wm_class() or ()))
elif command == 'hints':
    h = window(args[0]).get_wm_normal_hints()
    print(h.min_width, h.min_height, h.max_width, h.max_height)
elif command == 'owned':
    owner = d.get_selection_owner(d.intern_atom(args[0]))
    print(0 if getattr(owner, 'id', owner) in (0, X.NONE) else 1)
elif command == 'background':
    s = d.screen()
    tile = root.create_pixmap(8, 8, s.root_depth)
    tile.fill_rectangle(tile.create_gc(foreground=int(args[0], 16)), 0, 0, 8, 8)
    root.change_attributes(background_pixmap=tile)
    for name in ('_XROOTPMAP_ID', '_XSETROOT_ID'):
        root.change_property(d.intern_atom(name), Xatom.PIXMAP, 32, [tile.id])
    root.clear_area(0, 0, 0, 0)
    d.set_close_down_mode(X.RetainPermanent)
elif command == 'grab':
    x, y, w, h = (int(v) for v in args[:4])
    open(args[4], 'wb').write(root.get_image(x, y, w, h, X.ZPixmap, 0xffffffff).data)
elif command == 'tray':
    selection = d.intern_atom('_NET_SYSTEM_TRAY_S0')
    host = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    host.set_selection_owner(selection, X.CurrentTime)
    event = protocol.event.ClientMessage(window=root, client_type=d.intern_atom('MANAGER'),
                                         data=(32, [X.CurrentTime, selection, host.id, 0, 0]))
    root.send_event(event, event_mask=X.StructureNotifyMask)
    d.sync()
    while True:
        d.next_event()
d.sync()
)";

// Python puts what follows the script into sys.argv from index 1 on: the display first, then the
// command, then its arguments. Each is an argv element of its own, so paths and ids need no shell
// quoting.
std::vector<std::string> xlibCommand(const std::string& display, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/usr/bin/python3", "-c", kXlib, display};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// `args` must not be empty, since its first element is the command and also names the failure. The
// output still has the newline that print adds.
std::string xlib(const std::string& display, const std::vector<std::string>& args) {
  auto result = runCommand(xlibCommand(display, args));
  if (result.status != 0) throw std::runtime_error("xlib " + args.front() + " failed");
  return result.output;
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Reading stops at the first thing that is not a number: "10 20 800 600\n" gives four values,
// empty text gives none.
std::vector<int> numbers(const std::string& text) {
  std::vector<int> out;
  std::istringstream in(text);
  for (int n = 0; in >> n;) out.push_back(n);
  return out;
}

}  // namespace

std::vector<std::string> visibleWindowsOf(const std::string& display, pid_t pid) {
  // env sets DISPLAY for this one process and leaves the test's own environment alone. The exit
  // status is not looked at: a search that prints nothing gives an empty list, so a caller can ask
  // again until a window shows.
  auto result = runCommand({"/usr/bin/env", "DISPLAY=" + display, "/usr/bin/xdotool", "search", "--onlyvisible",
                            "--pid", std::to_string(pid)});
  std::vector<std::string> ids;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) ids.push_back(line);
  }
  return ids;
}

void requestClose(const std::string& display, const std::string& window) {
  try {
    // Success means that the event was sent, not that the window closed; the program may still
    // take its time or refuse.
    xlib(display, {"close", window});
  } catch (const std::runtime_error&) {
    throw std::runtime_error("the close request could not be sent");
  }
}

std::string windowState(const std::string& display, const std::string& window) {
  // The newline from print has to go, or a comparison with "normal" would fail.
  std::string state = xlib(display, {"state", window});
  while (!state.empty() && state.back() == '\n') state.pop_back();
  return state;
}

std::vector<int> geometry(const std::string& display, const std::string& window) {
  // Runs the command directly instead of through xlib(), which would throw: a failed script gives
  // an empty result here.
  auto result = runCommand(xlibCommand(display, {"geometry", window}));
  return result.status == 0 ? numbers(result.output) : std::vector<int>{};
}

std::vector<int> sizeHints(const std::string& display, const std::string& window) {
  return numbers(xlib(display, {"hints", window}));
}

namespace {

// xdotool's `command` for `window` with two numbers; it returns once the
// server has the request.
void configureRequest(const std::string& display, const char* command, const std::string& window, int a, int b) {
  auto result = runCommand({"/usr/bin/env", "DISPLAY=" + display, "/usr/bin/xdotool", command, window,
                            std::to_string(a), std::to_string(b)});
  if (result.status != 0) throw std::runtime_error(std::string("the ") + command + " request could not be sent");
}

}  // namespace

void requestResize(const std::string& display, const std::string& window, int width, int height) {
  configureRequest(display, "windowsize", window, width, height);
}

void requestMove(const std::string& display, const std::string& window, int x, int y) {
  configureRequest(display, "windowmove", window, x, y);
}

std::string wmClass(const std::string& display, const std::string& window) {
  return firstLine(xlib(display, {"class", window}));
}

void pressKeys(const std::string& display, const std::string& window, const std::string& keys) {
  // Both steps are in one xdotool call, and --sync waits for the activation before the keys are
  // pressed. Without it they could reach the window that was active before.
  auto result = runCommand(
      {"/usr/bin/env", "DISPLAY=" + display, "/usr/bin/xdotool", "windowactivate", "--sync", window, "key", keys});
  if (result.status != 0) throw std::runtime_error("the keys " + keys + " could not be pressed");
}

bool selectionOwned(const std::string& display, const std::string& name) {
  return xlib(display, {"owned", name}).starts_with("1");
}

void setBackground(const std::string& display, unsigned rgb) {
  // The script reads the colour as base 16, so no prefix is needed and lost leading zeros do no
  // harm: 0x00ff00 is passed as "ff00".
  std::ostringstream hex;
  hex << std::hex << rgb;
  xlib(display, {"background", hex.str()});
}

void grab(const std::string& display, int x, int y, int width, int height, const std::string& file) {
  // The Python process writes the file, so a relative path is resolved against its working
  // directory.
  xlib(display, {"grab", std::to_string(x), std::to_string(y), std::to_string(width), std::to_string(height), file});
}

// Gives only the argv, because the tray branch loops for ever and a call that waits for its output
// would not return. The caller starts the process and ends it.
std::vector<std::string> trayHostCommand(const std::string& display) { return xlibCommand(display, {"tray"}); }

}  // namespace talpex::testkit::x_windows
