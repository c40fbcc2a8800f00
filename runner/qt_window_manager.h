#pragma once

#include <functional>
#include <memory>

#include <QPointer>
#include <QQuickWindow>

#include "app/core/runtime/engine_gate.h"
#include "app/core/runtime/gui_call.h"
#include "app/platform/window_manager.h"
#include "runner/window_frame.h"

namespace talpex {

// Window management over the program's QQuickWindow. Each call runs on the
// GUI thread through the engine's GUI call and completes on the engine loop;
// the window's events (close requests, focus, visibility, state) are set on
// the engine loop. Without close prevention a close request is raised as the
// close event too and then closes the window, which runs `onClosed` (the
// program ends there). The window's size and surface go through `frame`
// (the program's, which follows the compositor; a frame of its own when
// none is given).
//
// Made and destroyed on the GUI thread, the window outliving it; destroyed
// only after the engine has stopped and the GUI executor has been closed, so
// that no queued call reaches it afterwards.
class QtWindowManager final : public WindowManager {
 public:
  QtWindowManager(GuiCall& gui, EngineGate engine, QQuickWindow& window, std::function<void()> onClosed = {},
                  WindowFrame* frame = nullptr);
  ~QtWindowManager() override;
  QtWindowManager(const QtWindowManager&) = delete;
  QtWindowManager& operator=(const QtWindowManager&) = delete;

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

  class Watcher;

 private:
  // Runs `work` on the window on the GUI thread; StateError when the window is gone.
  template <typename T>
  Task<T> _onWindow(std::function<T(QQuickWindow&, Watcher&)> work);

  GuiCall& _gui;
  EngineGate _engine;
  // Made on the GUI thread; copied into GUI jobs and read there only.
  QPointer<QQuickWindow> _window;
  std::unique_ptr<WindowFrame> _ownFrame;
  WindowFrame* _frame;  // outlives the service
  std::unique_ptr<Watcher> _watcher;
  QPointer<Watcher> _watcherRef;
  Observable<WindowEvent> _events;    // engine loop
};

namespace qt_window_manager {

// What the options change on a window that is about to be shown: it leaves
// full-screen, maximized and minimized state, then takes the title-bar
// style, size and background (through `frame`, which keeps the size),
// centring, taskbar entry and title. GUI thread.
void applyOptions(QQuickWindow& window, const WindowOptions& options, WindowFrame& frame);

}  // namespace qt_window_manager
}  // namespace talpex
