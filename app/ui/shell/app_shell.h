#pragma once

#include <functional>
#include <memory>

#include "app/platform/native_services.h"
#include "app/ui/shell/app_lifecycle.h"
#include "app/ui/shell/app_startup.h"
#include "app/ui/shell/my_app_state.h"
#include "app/ui/shell/root_messenger.h"
#include "app/ui/shell/root_navigator.h"
#include "app/ui/shell/uncaught_errors.h"

namespace talpex {

class Engine;

// The application library's engine side as one object: its start-up, the
// shell's state, the navigator and the message host the screens reach. Made
// on the engine loop by the entry point, kept until the engine's teardown.
// Engine loop only, but for uncaught(), which is for any thread.
class AppShell : public std::enable_shared_from_this<AppShell> {
 public:
  struct Options {
    // Start-up steps a test replaces; empty ones are the product's.
    AppStartup::Steps steps;
    // Shell collaborators a test replaces (console, log, texts, exit, direct
    // domains); the rest comes from the engine.
    ShellParts parts;
    // Runs on the engine loop once the application has started, before its
    // first page is shown (the GUI binds the locale in effect here).
    std::function<void()> onApplicationStarted;
  };

  // `engine` and `native` must outlive the shell; `uncaught` is shared with
  // the GUI thread (the QML engine's warnings).
  static std::shared_ptr<AppShell> create(Engine& engine, NativeServices& native,
                                          std::shared_ptr<UncaughtErrors> uncaught, Options options = {});

  // Runs the start-up; from then on the engine holds the shell, until its
  // teardown disposes of it. Once.
  void start();

  RootNavigator& navigator() { return _navigator; }
  RootMessenger& messenger() { return _messenger; }
  const std::shared_ptr<UncaughtErrors>& uncaught() const { return _uncaught; }
  // Null until the application has started.
  MyAppState* state() const { return _state.get(); }
  Engine& engine() const { return _engine; }
  // The desktop's services (the home screen sets the tray's image, listens to
  // the window's focus).
  NativeServices& native() const { return _native; }
  // The application's lifecycle, which the GUI reports (the home screen
  // watches for the return to the resumed state).
  AppLifecycle& lifecycle() { return _lifecycle; }
  // What the screens work with, from the engine and the shell.
  ScreenParts screenParts();
  // How the application ends itself (the hub's quit); empty: platform::exitNow.
  const std::function<void(int code)>& exitHook() const { return _o.parts.exit; }

  // The sign-out of the account's own choice: the same road as a removed
  // device, then the sign-in page alone, without a message. Never fails.
  Task<void> signOut();

 private:
  AppShell(Engine& engine, NativeServices& native, std::shared_ptr<UncaughtErrors> uncaught, Options options);

  ShellParts _shellParts();
  void _startApplication();
  Task<void> _initSettings();
  Task<void> _selfHeal();
  void _dispose();

  Engine& _engine;
  NativeServices& _native;
  std::shared_ptr<UncaughtErrors> _uncaught;
  Options _o;
  RootNavigator _navigator;
  RootMessenger _messenger;
  AppLifecycle _lifecycle;
  std::unique_ptr<AppStartup> _startup;
  std::shared_ptr<MyAppState> _state;
  bool _started = false;
};

}  // namespace talpex
