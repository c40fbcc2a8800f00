/*
 * Follows the ownership of one X11 selection over Qt's own connection. create() finds the screen
 * and atom, subscribes to XFixes events, reads the present owner and then installs the object as a
 * native event filter. From then on nativeEventFilter() updates the cached state and runs the
 * callback when ownership is gained or lost.
 */
#include "runner/x11_selection_watch.h"

#include <cstdlib>

#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace talpex {

namespace {

// The default screen's number and root window, as Qt connected to it.
std::pair<int, xcb_window_t> defaultScreen(xcb_connection_t* c) {
  // A null name makes xcb read DISPLAY: ":0.1" gives screen 1. If parsing fails, screen 0 is used.
  char* host = nullptr;
  int display = 0;
  int number = 0;
  if (xcb_parse_display(nullptr, &host, &display, &number) == 0) number = 0;
  std::free(host);
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; it.rem > 0; xcb_screen_next(&it), ++i) {
    if (i == number) return {number, it.data->root};
  }
  // The number is beyond the server's screens; create() then returns null.
  return {number, XCB_WINDOW_NONE};
}

// The 0 for only_if_exists creates a missing atom, so a selection can be watched before any owner
// has named it. A failed request gives XCB_ATOM_NONE.
xcb_atom_t atomNamed(xcb_connection_t* c, const std::string& name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}

// Waits for the server's reply; a failed request counts as no owner.
bool hasOwner(xcb_connection_t* c, xcb_atom_t selection) {
  xcb_get_selection_owner_reply_t* reply =
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
  const bool owned = reply != nullptr && reply->owner != XCB_WINDOW_NONE;
  std::free(reply);
  return owned;
}

}  // namespace

std::unique_ptr<X11SelectionWatch> X11SelectionWatch::create(const std::string& prefix) {
  auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = x11 != nullptr ? x11->connection() : nullptr;
  if (c == nullptr) return nullptr;
  const auto [number, root] = defaultScreen(c);
  const xcb_atom_t atom = atomNamed(c, prefix + std::to_string(number));
  if (root == XCB_WINDOW_NONE || atom == XCB_ATOM_NONE) return nullptr;
  // Qt has negotiated XFixes on this connection (it needs it itself); without
  // the extension the state stays as first read.
  std::uint8_t notifyEvent = 0;
  // xcb owns this cached reply, so unlike the others here it must not be freed.
  const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
  if (xfixes != nullptr && xfixes->present != 0) {
    // The server assigns each extension its event base at run time, so the code cannot be a
    // constant.
    notifyEvent = static_cast<std::uint8_t>(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
    // All three kinds are needed: an owner that exits or crashes loses the selection without
    // anyone setting a new one.
    xcb_xfixes_select_selection_input(c, root, atom,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
  }
  // Selected before the first look: a change in between still arrives.
  const bool owned = hasOwner(c, atom);
  auto watch = std::unique_ptr<X11SelectionWatch>(new X11SelectionWatch(atom, notifyEvent, owned));
  if (notifyEvent != 0) QCoreApplication::instance()->installNativeEventFilter(watch.get());
  return watch;
}

X11SelectionWatch::X11SelectionWatch(std::uint32_t atom, std::uint8_t notifyEvent, bool owned)
    : _atom(atom), _notifyEvent(notifyEvent), _owned(owned) {}

// The application holds a plain pointer to the filter, so it must be removed before the object
// goes, unless the application is already gone.
X11SelectionWatch::~X11SelectionWatch() {
  if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool X11SelectionWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The top bit only marks events sent by another client, so it is masked off before comparing.
  if ((event->response_type & 0x7f) != _notifyEvent) return false;
  const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
  if (notify->selection != _atom) return false;
  const bool owned = notify->owner != XCB_WINDOW_NONE;
  // A handover straight from one owner to another leaves the state true and runs no callback.
  if (owned != _owned) {
    _owned = owned;
    if (_onChanged) _onChanged(owned);
  }
  // Qt follows some selections itself.
  return false;
}

}  // namespace talpex
