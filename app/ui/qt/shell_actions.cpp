/*
 * Passes QML's sign-out and quit requests to the engine, where the shell is locked and its work
 * started; without an engine bound they do nothing.
 */
#include "app/ui/qt/shell_actions.h"

#include <QKeySequence>

#include "app/core/runtime/spawn.h"
#include "app/ui/qt/ui_context.h"
#include "app/ui/shell/app_shell.h"
#include "app/ui/shell/engine.h"

namespace talpex {

ShellActions* ShellActions::create(QQmlEngine*, QJSEngine*) {
  return UiContext::exposed(UiContext::current().shellActions());
}

void ShellActions::signOut() {
  Engine* engine = UiContext::current().engine();
  if (engine == nullptr) return;
  // Holds the shell weakly, so a request that runs after it ended does nothing.
  engine->post([engine, weak = UiContext::current().shell()] {
    if (auto shell = weak.lock()) spawn::start(engine->executor(), shell->signOut());
  });
}

void ShellActions::quit() {
  Engine* engine = UiContext::current().engine();
  if (engine == nullptr) return;
  engine->post([engine, weak = UiContext::current().shell()] {
    auto shell = weak.lock();
    if (shell && shell->state()) spawn::start(engine->executor(), shell->state()->forceExit());
  });
}

QVariantList ShellActions::quitKeys() {
  QVariantList keys;
  for (const QKeySequence& k : QKeySequence::keyBindings(QKeySequence::Quit)) {
    // PortableText keeps the key names untranslated, as in Ctrl+Q.
    keys.append(k.toString(QKeySequence::PortableText));
  }
  return keys;
}

}  // namespace talpex
