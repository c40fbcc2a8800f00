#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "app/core/runtime/snapshot_bridge.h"
#include "app/ui/qt/ui_context.h"
#include "app/ui/shell/app_shell.h"
#include "app/ui/shell/engine.h"

namespace talpex {

// A page's tie to its controller on the engine loop. open() makes the
// controller there and mirrors its snapshot to the page; post() hands it the
// page's intents in order; the destructor detaches it there (its timers and
// listeners end, a late result changes nothing) and drops it. The adapter
// passes a deliver function that holds it only weakly (a QPointer), so a
// snapshot that arrives after the page has gone lands nowhere.
//
// GUI thread; the engine is the one the entry point bound to the UiContext.
// Without one (a page loaded before the shell started) nothing happens.
template <typename Controller>
class ControllerLink {
 public:
  ControllerLink() = default;
  ControllerLink(const ControllerLink&) = delete;
  ControllerLink& operator=(const ControllerLink&) = delete;
  ~ControllerLink() { close(); }

  // `make(shell)` runs on the engine loop and gives the controller;
  // `project(snapshot)` (also there) what crosses to the GUI; `deliver` gets
  // each projection on the GUI thread. Once.
  template <typename Make, typename Project, typename Deliver>
  void open(Make make, Project project, Deliver deliver) {
    if (_slot) return;
    _engine = UiContext::current().engine();
    if (_engine == nullptr) return;
    _slot = std::make_shared<Slot>();
    _engine->post([engine = _engine, shell = UiContext::current().shell(), slot = _slot, make = std::move(make),
                   project = std::move(project), deliver = std::move(deliver)]() mutable {
      auto owner = shell.lock();
      if (!owner || slot->closed) return;
      slot->controller = make(*owner);
      if (!slot->controller) return;
      slot->mirror = snapshot_bridge::mirror(engine->gate(), slot->controller->snapshot(), std::move(project),
                                             engine->toGui(), std::move(deliver));
    });
  }

  // Runs `intent` with the controller on the engine loop; dropped once the
  // page or the engine has gone.
  void post(std::function<void(Controller&)> intent) {
    if (!_slot) return;
    _engine->post([slot = _slot, intent = std::move(intent)] {
      if (slot->controller && !slot->closed) intent(*slot->controller);
    });
  }

  // Detaches the controller; idempotent. The destructor calls it.
  void close() {
    if (!_slot) return;
    auto slot = std::move(_slot);
    auto job = [slot] {
      slot->closed = true;
      if (slot->controller) slot->controller->detach();
      slot->mirror.close();
      slot->controller.reset();
    };
    // Once the engine has stopped its loop runs nothing more; the controller
    // then ends here.
    if (!_engine->post(job)) job();
  }

 private:
  struct Slot {
    std::shared_ptr<Controller> controller;  // engine loop only
    MirrorHandle mirror;
    bool closed = false;  // engine loop only
  };

  Engine* _engine = nullptr;
  std::shared_ptr<Slot> _slot;
};

}  // namespace talpex
