// The child side of the tray's D-Bus case (program_uitest.cpp): the tray
// service on the platform the environment names, its events printed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>

#include <QApplication>
#include <QCoreApplication>

#include <boost/asio/executor_work_guard.hpp>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/gui_call.h"
#include "app/core/runtime/spawn.h"
#include "app/ui/qt/qt_gui_executor.h"
#include "runner/qt_tray_manager.h"

namespace talpex {
namespace tray_service_child_uitest {
namespace {

const char* kindName(TrayEvent::Kind kind) {
  switch (kind) {
    case TrayEvent::Kind::mouseDown: return "mouseDown";
    case TrayEvent::Kind::mouseUp: return "mouseUp";
    case TrayEvent::Kind::rightMouseDown: return "rightMouseDown";
    case TrayEvent::Kind::rightMouseUp: return "rightMouseUp";
    case TrayEvent::Kind::menuItemClick: return "menuItemClick";
    default: return "none";
  }
}

Task<void> setUp(QtTrayManager& tray) {
  auto icon = tray.setIcon(TrayManager::kIconDisconnected);
  co_await std::move(icon);
  auto tip = tray.setToolTip("Talpex");
  co_await std::move(tip);
  std::vector<TrayMenuItem> items{{.key = "show_window", .label = "Show Window"}, {.key = "exit_app", .label = "Exit"}};
  auto menu = tray.setContextMenu(std::move(items));
  auto ids = co_await std::move(menu);
  // Printed only after the icon, the tooltip and the menu are set, so a reader of the output knows
  // that the ids are valid. std::endl flushes, as a pipe would otherwise hold the line back.
  std::cout << "menu ready " << ids[0] << " " << ids[1] << std::endl;
}

TEST(TrayServiceChild, Run) {
  if (std::getenv("TALPEX_TRAY_CHILD") == nullptr) GTEST_SKIP() << "run by the tray's D-Bus case";
  // QApplication keeps references to argc and argv for its whole life, so they are static like the
  // application that is left in place.
  static int argc = 1;
  static char name[] = "tray-child";
  static char* argv[] = {name, nullptr};
  auto* app = new QApplication(argc, argv);  // kept: Qt's globals outlive the case
  asio::io_context loop;
  auto work = asio::make_work_guard(loop);
  auto executor = std::make_shared<QtGuiExecutor>();
  {
    GuiCall gui(EngineGate(loop.get_executor()), executor);
    auto tray = std::make_unique<QtTrayManager>(gui, EngineGate(loop.get_executor()));
    ListenHandle watch;
    // Queued before the engine thread starts. The listener is added ahead of setUp(), so no event
    // of the tray is missed.
    asio::post(loop, [&] {
      watch = tray->events().listen([app](const TrayEvent&, const TrayEvent& e) {
        std::cout << "event " << kindName(e.kind);
        if (e.kind == TrayEvent::Kind::menuItemClick) std::cout << " " << e.itemId;
        std::cout << std::endl;
        // The listener runs on the engine thread. invokeMethod() on the application object queues
        // the quit on the main thread, so a click on either item ends exec().
        if (e.kind == TrayEvent::Kind::menuItemClick) QMetaObject::invokeMethod(app, [] { QCoreApplication::quit(); });
      });
      spawn::start(loop.get_executor(), setUp(*tray));
    });
    std::thread engine([&] { loop.run(); });
    QApplication::exec();
    // The listener is dropped on the loop where it was added. This is posted before the work guard
    // is released, so run() can't return without having done it; the join then ends the engine
    // thread before the tray and the GuiCall are destroyed on this one.
    asio::post(loop, [&] { watch.reset(); });
    work.reset();
    engine.join();
    executor->close();
  }
}

}  // namespace
}  // namespace tray_service_child_uitest
}  // namespace talpex
