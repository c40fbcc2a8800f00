/*
 * Ties the GUI objects of UiContext to a shell that runs on the engine. The constructor creates
 * the shell, binds it for the pages, then posts one job that attaches the navigator and messenger
 * and starts it; page closings and application states follow as further posts. The destructor
 * takes the closed reporter and the engine out of the context again, and those later posts reach
 * the shell through weak pointers.
 */
#include "app/ui/qt/shell_binding.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>

#include "app/features/settings/state/locale_provider.h"
#include "app/ui/qt/messenger_adapter.h"
#include "app/ui/qt/navigator_adapter.h"
#include "app/ui/qt/ui_context.h"
#include "app/ui/shell/engine.h"

namespace talpex {

namespace {

// The locale in effect, as the texts and the theme take it (a stored
// language without a table reads as its best supported match).
Locale supported(const Locale& locale) { return locale_provider::resolveAppLocale({locale}); }

AppLifecycleState lifecycleOf(Qt::ApplicationState state) {
  switch (state) {
    case Qt::ApplicationActive: return AppLifecycleState::resumed;
    case Qt::ApplicationInactive: return AppLifecycleState::inactive;
    case Qt::ApplicationHidden: return AppLifecycleState::hidden;
    case Qt::ApplicationSuspended: return AppLifecycleState::paused;
  }
  // Reached only by a value outside the cases above; it counts as inactive.
  return AppLifecycleState::inactive;
}

}  // namespace

ShellBinding::ShellBinding(AppHost host, AppShell::Options options)
    : QObject(&host.root),
      _engine(host.engine),
      _uncaught(std::make_shared<UncaughtErrors>()),
      _frame(UiContext::current(), host.engine, *host.services.urlLauncher),
      _locale(std::make_shared<MirrorSlot>()) {
  _countQmlWarnings(host.qml);
  UiContext& context = UiContext::current();
  Engine* engine = &_engine;
  // Replaces a callback given in `options` and must be set before they are moved into create(). It
  // captures the shared slot, not this object, so the slot is still there if the callback runs
  // after the binding has ended.
  options.onApplicationStarted = [engine, slot = _locale, context = &context] {
    slot->fill([&] {
      return snapshot_bridge::mirror(engine->gate(), engine->state().effectiveLocale(), &supported, engine->toGui(),
                                     [context](const Locale& l) { context->applyLocale(l); });
    });
  };
  auto shell = AppShell::create(_engine, host.services, _uncaught, std::move(options));
  _shell = shell;
  context.bindEngine(&_engine, _shell);

  NavigatorAdapter* navigator = &context.navigator();
  MessengerAdapter* messenger = &context.messenger();
  navigator->setClosedReporter([engine, weak = _shell](std::uint64_t ticket) {
    engine->post([weak, ticket] {
      if (auto owner = weak.lock()) owner->navigator().pageClosed(ticket);
    });
  });
  // Hands over the strong pointer and keeps only _shell. Both adapters are attached before
  // start(), so pages and messages sent during start-up have a receiver.
  _engine.post([engine, shell = std::move(shell), navigator, messenger] {
    shell->navigator().attach(engine->toGui(), [navigator](const Navigation& n) { navigator->deliver(n); });
    shell->messenger().attach(engine->toGui(), [messenger](const TransientMessage& m) { messenger->deliver(m); });
    shell->start();
  });
  _reportLifecycle();
}

ShellBinding::~ShellBinding() {
  _locale->drop();
  UiContext::current().navigator().setClosedReporter(nullptr);
  UiContext::current().bindEngine(nullptr, {});
}

void ShellBinding::_reportLifecycle() {
  auto report = [engine = &_engine, shell = _shell](Qt::ApplicationState state) {
    engine->post([shell, next = lifecycleOf(state)] {
      if (auto owner = shell.lock()) owner->lifecycle().report(next);
    });
  };
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, report);
  // The signal tells only of changes, so the present state is sent once by hand; connecting first
  // leaves no gap between them.
  report(QGuiApplication::applicationState());
}

void ShellBinding::_countQmlWarnings(QQmlEngine& qml) {
  // `this` as context ends the connection with the binding; the captured pointer shares the
  // counter that the shell was given.
  connect(&qml, &QQmlEngine::warnings, this, [uncaught = _uncaught](const QList<QQmlError>& warnings) {
    for (const QQmlError& warning : warnings) {
      const QString where =
          QStringLiteral("%1:%2:%3").arg(warning.url().toString()).arg(warning.line()).arg(warning.column());
      uncaught->reportQmlWarning(warning.description().toStdString(), where.toStdString());
    }
  });
}

}  // namespace talpex
