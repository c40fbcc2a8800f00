#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/observable.h"

namespace talpex {

// One entry of the tray icon's context menu.
struct TrayMenuItem {
  enum class Kind { normal, separator };

  Kind kind = Kind::normal;
  // The caller's own name of the item ("show_window"); the service does not read it.
  std::string key{};
  std::string label{};
  bool enabled = true;

  bool operator==(const TrayMenuItem&) const = default;
};

// What happened at the tray icon: a press or release of the left or right
// button on the icon, or a click on a menu item (with the id the service gave
// the item).
struct TrayEvent {
  enum class Kind { none, mouseDown, mouseUp, rightMouseDown, rightMouseUp, menuItemClick };

  Kind kind = Kind::none;
  std::int64_t itemId = 0;  // menuItemClick only

  bool operator==(const TrayEvent&) const = default;
};

// The notification-area icon, its tool tip and its context menu, the third
// of the native services. Called and awaited on the engine loop; events are
// set on the engine loop.
class TrayManager {
 public:
  // The two icon images, named by their asset keys; the service maps each to
  // its own picture.
  static constexpr const char* kIconConnected = "assets/icons/tray_icon.ico";
  static constexpr const char* kIconDisconnected = "assets/icons/tray_icon_off.ico";

  virtual ~TrayManager() = default;

  // Shows the icon (first call) or changes its image; `asset` is one of the keys above.
  virtual Task<void> setIcon(std::string asset) = 0;
  virtual Task<void> setToolTip(std::string text) = 0;
  // Replaces the menu. Answers the fresh id the service gave each item, in
  // the items' order (separators included): a menuItemClick names one.
  virtual Task<std::vector<std::int64_t>> setContextMenu(std::vector<TrayMenuItem> items) = 0;
  // Opens the menu at the icon; the window is not brought forward.
  virtual Task<void> popUpContextMenu() = 0;
  // Removes the icon (and its menu) until the next setIcon.
  virtual Task<void> destroy() = 0;

  // Every event is a new value, also one equal to the last.
  virtual const Observable<TrayEvent>& events() const = 0;
};

}  // namespace talpex
