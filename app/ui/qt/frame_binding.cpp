/*
 * Connects the GUI thread and the engine loop in two directions. Tray availability is mirrored
 * from the engine to the GUI, and page requests from QML are posted to the engine, where each runs
 * as a coroutine.
 */
#include "app/ui/qt/frame_binding.h"

#include <string>
#include <utility>

#include "app/core/runtime/spawn.h"
#include "app/core/utils/platform_flags.h"
#include "app/ui/frame/site_pages.h"
#include "app/ui/qt/site_pages_adapter.h"
#include "app/ui/qt/tray_availability.h"
#include "app/ui/qt/ui_context.h"
#include "app/ui/shell/engine.h"

namespace talpex {

FrameBinding::FrameBinding(UiContext& context, Engine& engine, UrlLauncher& launcher)
    : FrameBinding(context, engine.gate(), engine.toGui(), launcher) {}

FrameBinding::FrameBinding(UiContext& context, EngineGate engine, snapshot_bridge::Post toGui, UrlLauncher& launcher)
    : _tray(std::make_shared<MirrorSlot>()) {
  // The mirror is made on the engine loop, after the constructor has
  // returned; a binding dropped before that makes none.
  TrayAvailability* tray = &context.tray();
  // The closure holds its own reference to the slot, so the slot still exists if the binding is
  // destroyed before the engine runs this.
  engine.post([engine, toGui, tray, slot = _tray] {
    slot->fill([&] {
      return snapshot_bridge::mirror(
          engine, LinuxTrayProbe::available(), [](bool available) { return available; }, toGui,
          [tray](bool available) { tray->setAvailable(available); });
    });
  });

  // Shared by the connection and the requests in flight, so a page still opening keeps it alive
  // after the disconnect.
  auto pages = std::make_shared<SitePages>(launcher);
  _pages = QObject::connect(
      &context.sitePages(), &SitePagesAdapter::openDirectRequested, [engine, pages](const QString& path) {
        engine.post([engine, pages, path = path.toStdString()] {
          spawn::start(engine.executor(),
                       spawn::invoke([pages, path]() -> Task<void> { co_await pages->openDirect(path); }));
        });
      });
}

FrameBinding::~FrameBinding() {
  // The connection was made without a receiver object, so the binding's end does not break it by
  // itself.
  QObject::disconnect(_pages);
  _tray->drop();
}

}  // namespace talpex
