#pragma once

#include <memory>

#include <QMetaObject>

#include "app/core/runtime/engine_gate.h"
#include "app/core/runtime/snapshot_bridge.h"
#include "app/ui/qt/mirror_slot.h"

namespace talpex {

class Engine;
class UiContext;
class UrlLauncher;

// What the frame's QML singletons take from the engine, wired once for the
// window's life: `LinuxTrayProbe::available` mirrored into
// `TrayAvailability` (the minimise button follows it), and
// `SitePages.openDirect(path)` run on the engine loop as SitePages over the
// launcher (its failure reaches the uncaught-error handler, like any work
// started from a button). Made and dropped on the GUI thread; after the
// destructor no mirrored value arrives and no page request is passed on.
class FrameBinding {
 public:
  // The engine must be started and outlive the binding; `launcher` (the
  // native service) too.
  FrameBinding(UiContext& context, Engine& engine, UrlLauncher& launcher);
  // The same over the engine loop's gate and the bridge's way to the GUI.
  FrameBinding(UiContext& context, EngineGate engine, snapshot_bridge::Post toGui, UrlLauncher& launcher);
  ~FrameBinding();
  FrameBinding(const FrameBinding&) = delete;
  FrameBinding& operator=(const FrameBinding&) = delete;

 private:
  std::shared_ptr<MirrorSlot> _tray;
  QMetaObject::Connection _pages;
};

}  // namespace talpex
