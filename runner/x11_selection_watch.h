#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QAbstractNativeEventFilter>

namespace talpex {

// Whether a selection of the X display's default screen has an owner, and
// when that changes: "_NET_WM_CM_S" is owned while a compositing manager
// runs, "_NET_SYSTEM_TRAY_S" while an X11 tray host does (the screen's
// number is appended). Changes come as XFixes selection events on Qt's own
// connection, seen before Qt handles them and left to it.
//
// GUI thread, with a QGuiApplication on the xcb platform (create() gives
// none elsewhere).
class X11SelectionWatch final : public QAbstractNativeEventFilter {
 public:
  // A watch of `<prefix><screen number>`; null when the program does not run
  // on X11.
  static std::unique_ptr<X11SelectionWatch> create(const std::string& prefix);
  ~X11SelectionWatch() override;

  bool owned() const { return _owned; }
  // Runs on each change of owned(), with the new value.
  void setOnChanged(std::function<void(bool)> onChanged) { _onChanged = std::move(onChanged); }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  X11SelectionWatch(std::uint32_t atom, std::uint8_t notifyEvent, bool owned);

  std::uint32_t _atom;
  std::uint8_t _notifyEvent;  // XFixes' selection-notify event code on this connection
  bool _owned;
  std::function<void(bool)> _onChanged;
};

}  // namespace talpex
