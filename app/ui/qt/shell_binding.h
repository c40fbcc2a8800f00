#pragma once

#include <memory>

#include <QObject>

#include "app/ui/qt/app_main.h"
#include "app/ui/qt/frame_binding.h"
#include "app/ui/qt/mirror_slot.h"
#include "app/ui/shell/app_shell.h"

namespace talpex {

// The application library's GUI side for the life of the window: the
// frame's binding, the engine bound to the UiContext for the pages, the
// navigator and the message host tied to their QML singletons, the locale
// in effect applied to the texts and the theme, the application's state
// (active or not) reported to the shell's lifecycle, the QML engine's
// warnings counted as uncaught errors, and the shell started on the engine
// loop.
// GUI thread; a child of the root item, so it ends with it.
class ShellBinding : public QObject {
  Q_OBJECT

 public:
  // `options` are the shell's (tests replace start-up steps and the exit).
  ShellBinding(AppHost host, AppShell::Options options = {});
  ~ShellBinding() override;

  // The shell is the engine's (it ends with the engine's teardown); this
  // side only names it.
  const std::weak_ptr<AppShell>& shell() const { return _shell; }

 private:
  void _countQmlWarnings(QQmlEngine& qml);
  // The state now, then each change.
  void _reportLifecycle();

  Engine& _engine;
  std::shared_ptr<UncaughtErrors> _uncaught;
  FrameBinding _frame;
  std::shared_ptr<MirrorSlot> _locale;
  std::weak_ptr<AppShell> _shell;
};

}  // namespace talpex
