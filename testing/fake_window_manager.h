#pragma once

#include <optional>
#include <string>

#include "app/core/runtime/asio.h"
#include "app/platform/window_manager.h"
#include "testing/call_recorder.h"

namespace talpex::testkit {

// A window that only keeps its state. Calls are recorded by name
// ("ensureInitialized", "waitUntilReadyToShow", "setAsFrameless",
// "setHasShadow", "setPreventClose", "show", "hide", "focus", "isVisible",
// "isMaximized", "unmaximize", "minimize", "startDragging"). The window is
// ready at once unless `readyAtOnce` is false; then makeReady() readies it.
// The ready callback starts on `engine`, where the fake is used.
class FakeWindowManager final : public WindowManager, public CallRecorder {
 public:
  explicit FakeWindowManager(Executor engine) : _engine(std::move(engine)) {}

  bool readyAtOnce = true;
  // The window as the calls left it.
  std::optional<WindowOptions> options;  // applied when it became ready
  bool visible = false;
  bool focused = false;
  bool frameless = false;
  bool hasShadow = true;
  bool preventClose = false;
  bool maximized = false;
  bool minimized = false;
  bool fullScreen = false;
  int drags = 0;

  Task<void> ensureInitialized() override;
  Task<void> waitUntilReadyToShow(WindowOptions options, ReadyCallback onReady) override;
  Task<void> setAsFrameless() override;
  Task<void> setHasShadow(bool hasShadow) override;
  Task<void> setPreventClose(bool preventClose) override;
  Task<void> show() override;
  Task<void> hide() override;
  Task<void> focus() override;
  Task<bool> isVisible() override;
  Task<bool> isMaximized() override;
  Task<void> unmaximize() override;
  Task<void> minimize() override;
  Task<void> startDragging() override;
  const Observable<WindowEvent>& events() const override { return _events; }

  // Readies a window that waits (the options apply, the callback starts);
  // false when none waits.
  bool makeReady();
  void raise(WindowEvent::Kind kind) { _events.set(WindowEvent{kind}); }

 private:
  Executor _engine;
  Observable<WindowEvent> _events;
  std::optional<WindowOptions> _waitingOptions;
  ReadyCallback _waitingCallback;
};

}  // namespace talpex::testkit
