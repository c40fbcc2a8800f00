/*
 * Drives a QSystemTrayIcon and its menu from the engine loop. Requests become GUI jobs that reach
 * the Icon object through a QPointer, and what the user does travels back as TrayEvents posted
 * through the engine gate. Icon holds the GUI state, while the observable events are set on the
 * engine loop only.
 */
#include "runner/qt_tray_manager.h"

#include <functional>

#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>

#include "app/core/runtime/errors.h"

namespace talpex {

namespace qt_tray_manager {

QString pictureOf(const std::string& asset) {
  if (asset == TrayManager::kIconConnected) return QStringLiteral(":/qt/qml/Talpex/Ui/assets/icons/tray_icon.svg");
  if (asset == TrayManager::kIconDisconnected) {
    return QStringLiteral(":/qt/qml/Talpex/Ui/assets/icons/tray_icon_off.svg");
  }
  throw Error("no tray icon for " + asset);
}

}  // namespace qt_tray_manager

// The GUI thread's side: the Qt icon, its menu and the item ids.
class QtTrayManager::Icon final : public QObject {
 public:
  using Emit = std::function<void(TrayEvent)>;

  explicit Icon(Emit sink) : _emit(std::move(sink)) {
    connect(&_icon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { _activated(reason); });
  }
  // QSystemTrayIcon does not own its context menu, so it is deleted here. The QPointer makes this
  // harmless when the menu has already gone.
  ~Icon() override { delete _menu; }

  // Also brings the icon back after remove(), which only hides it.
  void setPicture(const QString& path) {
    _icon.setIcon(QIcon(path));
    _icon.show();
  }
  void setToolTip(const QString& text) { _icon.setToolTip(text); }

  // Builds a whole new menu and returns one id per item, in the order of the items. A separator
  // uses up an id too, so the positions in both lists match.
  std::vector<std::int64_t> setMenu(const std::vector<TrayMenuItem>& items) {
    auto* menu = new QMenu();
    std::vector<std::int64_t> ids;
    for (const auto& item : items) {
      // Ids go on counting from menu to menu: a first menu of three items gets 1, 2 and 3, and the
      // next one starts at 4. A late click from a replaced menu therefore cannot pass for an item
      // of the new one.
      const std::int64_t id = _nextId++;
      ids.push_back(id);
      if (item.kind == TrayMenuItem::Kind::separator) {
        menu->addSeparator();
        continue;
      }
      QAction* action = menu->addAction(QString::fromStdString(item.label));
      action->setEnabled(item.enabled);
      connect(action, &QAction::triggered, this, [this, id] { _emit(TrayEvent{TrayEvent::Kind::menuItemClick, id}); });
    }
    _replaceMenu(menu);
    return ids;
  }

  // The platform shows the attached menu itself on a right click where it
  // can (the tray host's own menu, or Qt's popup under X11 embedding); this
  // opens it where nothing is open yet.
  void popUp() {
    if (_menu && !_menu->isVisible()) _menu->popup(QCursor::pos());
  }

  // Hides the icon and drops its menu but keeps the Icon object, so later calls still work. The
  // menu has to be set again.
  void remove() {
    _icon.hide();
    _replaceMenu(nullptr);
  }

  QSystemTrayIcon& icon() { return _icon; }

 private:
  void _replaceMenu(QMenu* menu) {
    // The new menu is attached before the old one is scheduled for deletion, so the icon is not
    // left pointing at a deleted menu.
    _icon.setContextMenu(menu);
    // The old menu may be the one whose click is being delivered right now.
    if (_menu) _menu->deleteLater();
    _menu = menu;
  }

  void _activated(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
      case QSystemTrayIcon::Trigger:
      case QSystemTrayIcon::DoubleClick:
        _emit(TrayEvent{TrayEvent::Kind::mouseDown});
        _emit(TrayEvent{TrayEvent::Kind::mouseUp});
        break;
      case QSystemTrayIcon::Context:
        _emit(TrayEvent{TrayEvent::Kind::rightMouseDown});
        _emit(TrayEvent{TrayEvent::Kind::rightMouseUp});
        break;
      // Middle clicks and unknown reasons give no event.
      default: break;
    }
  }

  Emit _emit;
  QSystemTrayIcon _icon;
  QPointer<QMenu> _menu;
  std::int64_t _nextId = 1;
};

QtTrayManager::QtTrayManager(GuiCall& gui, EngineGate engine) : _gui(gui), _engine(std::move(engine)) {
  _icon = std::make_unique<Icon>([engine = _engine, events = &_events](TrayEvent event) {
    // The service outlives the engine's stop, after which the gate drops this.
    engine.post([events, event] { events->set(event); });
  });
  // Jobs copy this QPointer. One that runs after the icon was destroyed finds null instead of a
  // dangling pointer.
  _iconRef = _icon.get();
}

QtTrayManager::~QtTrayManager() = default;

QSystemTrayIcon& QtTrayManager::qtIcon() { return _icon->icon(); }

Task<void> QtTrayManager::setIcon(std::string asset) {
  // An unknown key throws here, before any job is handed to the GUI thread.
  const QString picture = qt_tray_manager::pictureOf(asset);
  std::function<void()> job = [icon = _iconRef, picture] {
    if (icon) icon->setPicture(picture);
  };
  auto call = _gui.run<void>(std::move(job));
  co_await std::move(call);
}

Task<void> QtTrayManager::setToolTip(std::string text) {
  std::function<void()> job = [icon = _iconRef, text = QString::fromStdString(text)] {
    if (icon) icon->setToolTip(text);
  };
  auto call = _gui.run<void>(std::move(job));
  co_await std::move(call);
}

Task<std::vector<std::int64_t>> QtTrayManager::setContextMenu(std::vector<TrayMenuItem> items) {
  std::function<std::vector<std::int64_t>()> job = [icon = _iconRef, items = std::move(items)] {
    // The other jobs quietly do nothing without an icon, but this one has ids to return, so it
    // fails instead.
    if (!icon) throw StateError("the tray is gone");
    return icon->setMenu(items);
  };
  auto call = _gui.run<std::vector<std::int64_t>>(std::move(job));
  co_return co_await std::move(call);
}

Task<void> QtTrayManager::popUpContextMenu() {
  std::function<void()> job = [icon = _iconRef] {
    if (icon) icon->popUp();
  };
  auto call = _gui.run<void>(std::move(job));
  co_await std::move(call);
}

Task<void> QtTrayManager::destroy() {
  std::function<void()> job = [icon = _iconRef] {
    if (icon) icon->remove();
  };
  auto call = _gui.run<void>(std::move(job));
  co_await std::move(call);
}

}  // namespace talpex
