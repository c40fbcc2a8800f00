/*
 * Plays a window by changing plain flags, one small coroutine per call. waitUntilReadyToShow()
 * parks the options and the callback; makeReady() takes them out, applies the options and starts
 * the callback on the engine. Neither sets `visible`, so the window stays hidden until show() is
 * called.
 */
#include "testing/fake_window_manager.h"

#include "app/core/runtime/spawn.h"

namespace talpex::testkit {

Task<void> FakeWindowManager::ensureInitialized() {
  enter("ensureInitialized");
  co_return;
}

Task<void> FakeWindowManager::waitUntilReadyToShow(WindowOptions options, ReadyCallback onReady) {
  enter("waitUntilReadyToShow");
  _waitingOptions = std::move(options);
  _waitingCallback = std::move(onReady);
  // Otherwise the parked values stay until the test calls makeReady(), and another wait before
  // that replaces them.
  if (readyAtOnce) makeReady();
  co_return;
}

bool FakeWindowManager::makeReady() {
  if (!_waitingOptions) return false;
  fullScreen = false;
  maximized = false;
  minimized = false;
  // The exchange ends the wait. A plain move would leave the optional engaged, and the next
  // makeReady() would apply moved-from options.
  options = std::exchange(_waitingOptions, std::nullopt);
  if (auto callback = std::exchange(_waitingCallback, nullptr)) {
    spawn::start(_engine, spawn::invoke(std::move(callback)));
  }
  return true;
}

Task<void> FakeWindowManager::setAsFrameless() {
  enter("setAsFrameless");
  frameless = true;
  co_return;
}

Task<void> FakeWindowManager::setHasShadow(bool value) {
  enter("setHasShadow");
  hasShadow = value;
  co_return;
}

Task<void> FakeWindowManager::setPreventClose(bool value) {
  enter("setPreventClose");
  preventClose = value;
  co_return;
}

Task<void> FakeWindowManager::show() {
  enter("show");
  visible = true;
  minimized = false;
  co_return;
}

Task<void> FakeWindowManager::hide() {
  enter("hide");
  visible = false;
  focused = false;
  co_return;
}

Task<void> FakeWindowManager::focus() {
  enter("focus");
  // A hidden window does not take the focus: after hide(), it needs show() and then another
  // focus().
  focused = visible;
  co_return;
}

Task<bool> FakeWindowManager::isVisible() {
  enter("isVisible");
  co_return visible;
}

Task<bool> FakeWindowManager::isMaximized() {
  enter("isMaximized");
  co_return maximized;
}

Task<void> FakeWindowManager::unmaximize() {
  enter("unmaximize");
  maximized = false;
  co_return;
}

Task<void> FakeWindowManager::minimize() {
  enter("minimize");
  // `visible` stays as it was, so a minimized window can still report itself visible.
  minimized = true;
  focused = false;
  co_return;
}

Task<void> FakeWindowManager::startDragging() {
  enter("startDragging");
  ++drags;
  co_return;
}

}  // namespace talpex::testkit
