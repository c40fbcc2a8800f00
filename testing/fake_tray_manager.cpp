/*
 * Keeps the icon, tooltip and menu as plain fields and turns a test's click on a key into an event
 * with that item's id. setContextMenu() fills `menu` and `menuIds` side by side, and click()
 * relies on their matching positions.
 */
#include "testing/fake_tray_manager.h"

namespace talpex::testkit {

Task<void> FakeTrayManager::setIcon(std::string asset) {
  enter("setIcon");
  icon = std::move(asset);
  co_return;
}

Task<void> FakeTrayManager::setToolTip(std::string text) {
  enter("setToolTip");
  toolTip = std::move(text);
  co_return;
}

Task<std::vector<std::int64_t>> FakeTrayManager::setContextMenu(std::vector<TrayMenuItem> items) {
  enter("setContextMenu");
  menu = std::move(items);
  menuIds.clear();
  // Every item takes an id, whatever its kind, and the counter runs on: after a menu of three (1,
  // 2, 3), a menu of two gets 4 and 5.
  for (std::size_t i = 0; i < menu.size(); ++i) menuIds.push_back(_nextId++);
  co_return menuIds;
}

Task<void> FakeTrayManager::popUpContextMenu() {
  enter("popUpContextMenu");
  ++popUps;
  co_return;
}

Task<void> FakeTrayManager::destroy() {
  enter("destroy");
  icon.clear();
  toolTip.clear();
  menu.clear();
  menuIds.clear();
  co_return;
}

bool FakeTrayManager::click(const std::string& key) {
  for (std::size_t i = 0; i < menu.size(); ++i) {
    // When several normal items share the key, the first one is clicked.
    if (menu[i].kind == TrayMenuItem::Kind::normal && menu[i].key == key) {
      raise(TrayEvent{TrayEvent::Kind::menuItemClick, menuIds[i]});
      return true;
    }
  }
  return false;
}

}  // namespace talpex::testkit
