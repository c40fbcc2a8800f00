/*
 * Runs the start-up as one coroutine that awaits its steps in turn, except the self-heal, which it
 * only launches. The constructor fills the empty product steps, so run() calls those unchecked and
 * tests just the ones that may stay empty. A failure goes one of three ways: the tolerant helpers
 * log it and return, a window manager that cannot be prepared leads to exit, and an error from
 * another awaited step leaves run() and ends the sequence before the application starts.
 */
#include "app/ui/shell/app_startup.h"

#include "app/core/api/trusted_roots.h"
#include "app/core/runtime/errors.h"
#include "app/core/runtime/spawn.h"
#include "app/core/utils/net_ports.h"
#include "app/core/utils/prefs_guard.h"
#include "app/core/utils/ui_log.h"
#include "app/platform/platform.h"
#include "build_settings.h"

namespace talpex {

namespace {

// Usable only inside a catch block, where there is a current exception to describe.
std::string describeCurrent() { return errors::describe(std::current_exception()); }

void fillProductSteps(AppStartup::Steps& s) {
  if (!s.installTrustedRoots) s.installTrustedRoots = &TrustedRoots::install;
  if (!s.version) {
    // Version "1.2.3" with build number "45" gives "1.2.3+45".
    s.version = [] { return std::string(build_settings::version) + "+" + build_settings::buildNumber; };
  }
  if (!s.registerLaunchAtStartup) {
    s.registerLaunchAtStartup = [] {
      auto& registration = platform::startAtLogin();
      registration.setup(build_settings::appName, registration.executablePath());
    };
  }
  if (!s.ensurePrefsReadable) s.ensurePrefsReadable = [] { return PrefsGuard::ensureReadable(); };
  if (!s.initSecret) s.initSecret = [] { return NetPorts::initSecret(); };
  if (!s.exit) s.exit = [](int code) { platform::exitNow(code); };
}

}  // namespace

WindowOptions AppStartup::windowOptions() {
  WindowOptions o;
  // The 270 x 360 card and a 40-px transparent margin on every side.
  o.width = 350;
  // Each size counts the margin twice: 270 + 2 * 40 = 350 and 360 + 2 * 40 = 440. A new card size
  // or margin has to be carried into both.
  o.height = 440;
  o.center = true;
  o.transparentBackground = true;
  o.skipTaskbar = false;
  o.title = "Talpex";
  o.titleBarStyle = WindowOptions::TitleBarStyle::hidden;
  return o;
}

AppStartup::AppStartup(Executor executor, WindowManager& window, Steps steps, LogSink log)
    : _executor(std::move(executor)), _window(window), _steps(std::move(steps)), _log(std::move(log)) {
  fillProductSteps(_steps);
  if (!_log) _log = [](std::string_view line) { UiLog::log(line); };
}

Task<void> AppStartup::run() {
  // Goes first, so that errors escaping from later steps find the handler in place.
  if (_steps.installUncaughtHandler) _steps.installUncaughtHandler();
  auto roots = _installTrustedRoots();
  co_await std::move(roots);
  try {
    auto prepare = _window.ensureInitialized();
    co_await std::move(prepare);
  } catch (...) {
    _log("startup: window management failed: " + describeCurrent());
    // A replaced exit may return, so the co_return keeps the later steps from running on an
    // unprepared window.
    _steps.exit(1);
    co_return;
  }
  _logVersionAndRegister();
  auto prefs = _steps.ensurePrefsReadable();
  // The bool result is dropped: start-up goes on with either answer.
  co_await std::move(prefs);
  auto settings = _initSettings();
  co_await std::move(settings);
  auto secret = _steps.initSecret();
  co_await std::move(secret);
  if (_steps.selfHeal) spawn::start(_executor, _steps.selfHeal());
  auto show = _showWhenReady();
  co_await std::move(show);
  if (_steps.startApplication) _steps.startApplication();
}

Task<void> AppStartup::_installTrustedRoots() {
  try {
    auto install = _steps.installTrustedRoots([log = _log](const std::string& line) { log(line); });
    co_await std::move(install);
  } catch (...) {
    _log("startup: TrustedRoots.install failed: " + describeCurrent());
  }
}

void AppStartup::_logVersionAndRegister() {
  try {
    // One try covers both calls, so a version that throws also skips the registration.
    _log("app start: v" + _steps.version());
    _steps.registerLaunchAtStartup();
  } catch (...) {
    _log("startup: package info / launch-at-startup failed: " + describeCurrent());
  }
}

Task<void> AppStartup::_initSettings() {
  if (!_steps.initSettings) co_return;
  try {
    auto init = _steps.initSettings();
    co_await std::move(init);
  } catch (...) {
    _log("startup: settings init failed: " + describeCurrent());
  }
}

Task<void> AppStartup::_showWhenReady() {
  WindowManager* window = &_window;
  auto ready = [window]() -> Task<void> {
    // Frame and shadow go before show(), so the window does not first appear with them; focus()
    // comes after it, once there is a visible window to focus.
    auto frameless = window->setAsFrameless();
    co_await std::move(frameless);
    auto shadow = window->setHasShadow(false);
    co_await std::move(shadow);
    auto prevent = window->setPreventClose(true);
    co_await std::move(prevent);
    auto show = window->show();
    co_await std::move(show);
    auto focus = window->focus();
    co_await std::move(focus);
  };
  // A coroutine lambda reads its captures from the closure object, not from its frame, so the
  // closure has to live until the task ends.
  auto wait = _window.waitUntilReadyToShow(windowOptions(), [ready] { return spawn::invoke(ready); });
  co_await std::move(wait);
}

}  // namespace talpex
