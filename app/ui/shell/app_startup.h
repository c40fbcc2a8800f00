#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/core/runtime/asio.h"
#include "app/platform/window_manager.h"

namespace talpex {

// The application library's start-up, in order: the uncaught-error handler,
// the shipped root certificates, window management, the version line and the
// start-at-login registration, the preferences check, the settings, the local
// secret, the self-heal of a stale desktop proxy (not awaited), the window's
// options with its ready callback (not awaited), then the application itself.
// Only three steps catch: the certificates, the version and registration
// block, and the settings; each logs its own line and start-up goes on. A
// window that cannot be managed ends the process with 1 (a process that never
// shows a window would hold the single-instance lock). Engine loop.
class AppStartup {
 public:
  using LogSink = std::function<void(std::string_view)>;

  // The steps of the landed parts, each replaceable by a test; empty ones are
  // the product's own, but for the settings: those are the engine's, which
  // the shell passes in (none: the step is skipped).
  struct Steps {
    std::function<void()> installUncaughtHandler;
    std::function<Task<void>(std::function<void(const std::string&)> log)> installTrustedRoots;
    std::function<std::string()> version;           // version + "+" + build number
    std::function<void()> registerLaunchAtStartup;  // name and executable path
    std::function<Task<bool>()> ensurePrefsReadable;
    std::function<Task<void>()> initSettings;  // settings, then the protocol preference
    std::function<Task<void>()> initSecret;
    std::function<Task<void>()> selfHeal;    // started, not awaited
    std::function<void()> startApplication;  // the shell's state and its first page
    std::function<void(int code)> exit;      // platform::exitNow
  };

  // The options the window is shown with.
  static WindowOptions windowOptions();

  AppStartup(Executor executor, WindowManager& window, Steps steps, LogSink log = {});

  Task<void> run();

 private:
  Task<void> _installTrustedRoots();
  void _logVersionAndRegister();
  Task<void> _initSettings();
  Task<void> _showWhenReady();

  Executor _executor;
  WindowManager& _window;
  Steps _steps;
  LogSink _log;
};

}  // namespace talpex
