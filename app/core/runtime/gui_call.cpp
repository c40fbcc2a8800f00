/*
 * Keeps weak references to the boxes of calls in progress, so that closing can end their waits and
 * pending ones can be counted without prolonging a box's life.
 */
#include "app/core/runtime/gui_call.h"

namespace talpex {

GuiCall::GuiCall(EngineGate engine, std::shared_ptr<GuiExecutor> gui) : _engine(std::move(engine)), _gui(std::move(gui)) {}

GuiCall::~GuiCall() { close(); }

void GuiCall::close() {
  _closed = true;
  // Waking resumes each waiter through a post, never inside this call.
  auto boxes = std::exchange(_boxes, {});
  for (auto& weak : boxes) {
    if (auto box = weak.lock()) box->abandon(std::make_exception_ptr(CancelledError("GUI call abandoned")));
  }
}

std::size_t GuiCall::pending() const {
  std::size_t n = 0;
  for (const auto& weak : _boxes) {
    auto box = weak.lock();
    // A box can outlive its wait until the caller resumes, so existing is not enough to count.
    if (box && !box->ended()) ++n;
  }
  return n;
}

void GuiCall::_checkOpen() const {
  if (_closed) throw StateError("GUI calls are closed");
  if (!_gui) throw StateError("no GUI thread to call");
}

void GuiCall::_track(std::weak_ptr<Box> box) {
  // Pruning at each new call keeps finished calls from piling up.
  std::erase_if(_boxes, [](const std::weak_ptr<Box>& b) { return b.expired(); });
  _boxes.push_back(std::move(box));
}

}  // namespace talpex
