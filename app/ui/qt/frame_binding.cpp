#include "app/ui/qt/frame_binding.h"

#include <mutex>
#include <string>
#include <utility>

#include "app/core/runtime/spawn.h"
#include "app/core/utils/platform_flags.h"
#include "app/ui/frame/site_pages.h"
#include "app/ui/qt/site_pages_adapter.h"
#include "app/ui/qt/tray_availability.h"
#include "app/ui/qt/ui_context.h"
#include "app/ui/shell/engine.h"

// g++ 12 warns about the awaitable frame's own operator delete in these
// coroutines; the frame is allocated and freed by the awaitable itself.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace talpex {

// The mirror is made on the engine loop, after the constructor has returned;
// a binding dropped before that makes none.
struct FrameBinding::Mirrors {
  std::mutex lock;
  bool dropped = false;
  MirrorHandle tray;
};

FrameBinding::FrameBinding(UiContext& context, Engine& engine, UrlLauncher& launcher)
    : FrameBinding(context, engine.gate(), engine.toGui(), launcher) {}

FrameBinding::FrameBinding(UiContext& context, EngineGate engine, snapshot_bridge::Post toGui, UrlLauncher& launcher)
    : _mirrors(std::make_shared<Mirrors>()) {
  TrayAvailability* tray = &context.tray();
  engine.post([engine, toGui, tray, mirrors = _mirrors] {
    std::lock_guard guard(mirrors->lock);
    if (mirrors->dropped) return;
    mirrors->tray = snapshot_bridge::mirror(
        engine, LinuxTrayProbe::available(), [](bool available) { return available; }, toGui,
        [tray](bool available) { tray->setAvailable(available); });
  });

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
  QObject::disconnect(_pages);
  MirrorHandle tray;
  {
    std::lock_guard guard(_mirrors->lock);
    _mirrors->dropped = true;
    tray = std::move(_mirrors->tray);
  }
  tray.close();
}

}  // namespace talpex

#pragma GCC diagnostic pop
