#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/platform/tray_manager.h"
#include "testing/call_recorder.h"

namespace talpex::testkit {

// A tray that keeps what it was given and hands out ids 1, 2, 3, ... across
// menus. Calls: "setIcon", "setToolTip", "setContextMenu",
// "popUpContextMenu", "destroy". Events are emitted by the test, on the loop
// the fake is used on.
class FakeTrayManager final : public TrayManager, public CallRecorder {
 public:
  std::string icon;  // empty: no icon shown
  std::string toolTip;
  std::vector<TrayMenuItem> menu;
  std::vector<std::int64_t> menuIds;  // the ids of `menu`, in its order
  int popUps = 0;

  Task<void> setIcon(std::string asset) override;
  Task<void> setToolTip(std::string text) override;
  Task<std::vector<std::int64_t>> setContextMenu(std::vector<TrayMenuItem> items) override;
  Task<void> popUpContextMenu() override;
  Task<void> destroy() override;
  const Observable<TrayEvent>& events() const override { return _events; }

  bool shown() const { return !icon.empty(); }
  void raise(TrayEvent event) { _events.set(event); }
  // A click on the menu item with `key`, as the desktop reports it; false
  // (nothing emitted) when the menu has none.
  bool click(const std::string& key);

 private:
  Observable<TrayEvent> _events;
  std::int64_t _nextId = 1;
};

}  // namespace talpex::testkit
