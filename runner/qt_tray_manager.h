#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>

#include "app/core/runtime/engine_gate.h"
#include "app/core/runtime/gui_call.h"
#include "app/platform/tray_manager.h"

class QString;
class QSystemTrayIcon;

namespace talpex {

// The tray over QSystemTrayIcon, its menu a QMenu that Qt also exports to
// the desktop's tray host (over D-Bus where one is registered). Each call
// runs on the GUI thread through the engine's GUI call and completes on the
// engine loop; the icon's activations and the menu's clicks are set as
// events on the engine loop. A left click or double click on the icon is a
// left press and release, a context request a right press and release (Qt
// reports no separate press and release).
//
// Made and destroyed on the GUI thread (a QApplication must exist), after
// the engine has stopped and the GUI executor has been closed.
class QtTrayManager final : public TrayManager {
 public:
  QtTrayManager(GuiCall& gui, EngineGate engine);
  ~QtTrayManager() override;
  QtTrayManager(const QtTrayManager&) = delete;
  QtTrayManager& operator=(const QtTrayManager&) = delete;

  Task<void> setIcon(std::string asset) override;
  Task<void> setToolTip(std::string text) override;
  Task<std::vector<std::int64_t>> setContextMenu(std::vector<TrayMenuItem> items) override;
  Task<void> popUpContextMenu() override;
  Task<void> destroy() override;
  const Observable<TrayEvent>& events() const override { return _events; }

  // The Qt icon itself (its menu, its signals), for the program's tests. GUI thread.
  QSystemTrayIcon& qtIcon();

  class Icon;

 private:
  GuiCall& _gui;
  EngineGate _engine;
  std::unique_ptr<Icon> _icon;     // GUI thread
  QPointer<Icon> _iconRef;         // copied into GUI jobs, read there only
  Observable<TrayEvent> _events;  // engine loop
};

namespace qt_tray_manager {

// The picture of an icon's asset key; Error for a key that is neither of
// TrayManager's two.
QString pictureOf(const std::string& asset);

}  // namespace qt_tray_manager
}  // namespace talpex
