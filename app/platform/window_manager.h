#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/observable.h"

namespace talpex {

// The options applied to the top-level window before it is first shown.
struct WindowOptions {
  enum class TitleBarStyle { normal, hidden };

  // Logical pixels.
  std::optional<int> width{};
  std::optional<int> height{};
  bool center = false;
  bool transparentBackground = false;
  bool skipTaskbar = false;
  std::optional<std::string> title{};
  TitleBarStyle titleBarStyle = TitleBarStyle::normal;

  bool operator==(const WindowOptions&) const = default;
};

// What happened to the top-level window. `close` is a request to close it
// (a close button, the desktop's close command); with close prevention on,
// the window stays and only this event is raised.
struct WindowEvent {
  enum class Kind { none, close, focus, blur, show, hide, maximize, unmaximize, minimize, restore };

  Kind kind = Kind::none;

  bool operator==(const WindowEvent&) const = default;
};

// The top-level window, the fifth of the native services: its size,
// position, frame, shadow, showing, hiding, focus and close prevention, and
// its events. The program creates the window hidden; from then on only this
// service changes it. Called and awaited on the engine loop; events are set
// on the engine loop. Every call may fail with Error.
class WindowManager {
 public:
  // Runs on the engine loop once the window is ready to be shown.
  using ReadyCallback = std::function<Task<void>()>;

  virtual ~WindowManager() = default;

  // Prepares window management; comes before every other call. A failure
  // means the window cannot be managed at all.
  virtual Task<void> ensureInitialized() = 0;
  // Hands the options over and returns without waiting for the window. Once
  // it is ready to be shown, the window leaves full-screen, maximized or
  // minimized state, takes the options, and `onReady` starts on the engine
  // loop (a failure of it goes to the uncaught-error handler).
  virtual Task<void> waitUntilReadyToShow(WindowOptions options, ReadyCallback onReady) = 0;

  // No title bar and no border of the desktop's.
  virtual Task<void> setAsFrameless() = 0;
  virtual Task<void> setHasShadow(bool hasShadow) = 0;
  // With prevention on, closing the window only raises the close event.
  virtual Task<void> setPreventClose(bool preventClose) = 0;

  virtual Task<void> show() = 0;
  virtual Task<void> hide() = 0;
  // Brings the window forward and gives it the keyboard focus.
  virtual Task<void> focus() = 0;
  virtual Task<bool> isVisible() = 0;

  virtual Task<bool> isMaximized() = 0;
  // Back from maximized to the size it had before.
  virtual Task<void> unmaximize() = 0;
  virtual Task<void> minimize() = 0;
  // Moves the window with the pointer while the button that was just
  // pressed is held (the frameless window's drag area).
  virtual Task<void> startDragging() = 0;

  // Every event is a new value, also one equal to the last.
  virtual const Observable<WindowEvent>& events() const = 0;
};

}  // namespace talpex
