#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "app/core/runtime/snapshot_bridge.h"

namespace talpex {

// A one-way way out of the engine to something the GUI shows: requests of
// type T made on the engine loop are handed, in order, to a sink on the GUI
// thread. Until a GUI attaches (and after it detaches) there is none, and
// requests go nowhere. Engine loop only, but for the sink, which runs on the
// GUI thread.
template <typename T>
class GuiOutlet {
 public:
  using Sink = std::function<void(const T&)>;

  void attach(snapshot_bridge::Post toGui, Sink sink) {
    _toGui = std::move(toGui);
    _sink = std::make_shared<Sink>(std::move(sink));
  }
  void detach() {
    _toGui = nullptr;
    _sink.reset();
  }
  bool attached() const { return _sink != nullptr; }

  // Hands `request` to the GUI; false (dropped) while none is attached.
  bool send(T request) const {
    if (!_sink || !_toGui) return false;
    _toGui([sink = _sink, request = std::move(request)] { (*sink)(request); });
    return true;
  }

 private:
  snapshot_bridge::Post _toGui;
  std::shared_ptr<Sink> _sink;
};

}  // namespace talpex
