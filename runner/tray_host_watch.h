#pragma once

#include <functional>
#include <memory>

#include <QTimer>

class QDBusServiceWatcher;

namespace talpex {

class X11SelectionWatch;

// Whether a tray can show the program's icon, as Qt's tray icon sees it
// (`QSystemTrayIcon::isSystemTrayAvailable`), asked again whenever a tray
// host may have come or gone: the status-notifier watcher's name on the
// session bus changed owner, or the X11 tray selection did. Without a tray
// the shell keeps a closed window in the taskbar instead of hiding it.
//
// GUI thread, with a QApplication.
class TrayHostWatch {
 public:
  TrayHostWatch();
  ~TrayHostWatch();
  TrayHostWatch(const TrayHostWatch&) = delete;
  TrayHostWatch& operator=(const TrayHostWatch&) = delete;

  bool available() const { return _available; }
  // Runs on each change of available(), with the new value.
  void setOnChanged(std::function<void(bool)> onChanged) { _onChanged = std::move(onChanged); }

 private:
  void _check();

  bool _available;
  std::function<void(bool)> _onChanged;
  std::unique_ptr<QDBusServiceWatcher> _bus;
  std::unique_ptr<X11SelectionWatch> _x11;
  // Qt learns of the same change from its own events; asking it a moment
  // later lets it handle them first.
  QTimer _settle;
};

}  // namespace talpex
