/*
 * Builds the adapters behind the QML singletons and publishes itself through one process-wide
 * pointer, from which create() functions such as ThemeAdapter's fetch their instance. The context
 * must therefore exist before QML first uses such a singleton, or current() throws. attach() is
 * static and prepares an engine without needing a context.
 */
#include "app/ui/qt/ui_context.h"

#include <QQmlEngine>

#include "app/core/runtime/errors.h"
#include "app/ui/frame/app_theme.h"
#include "app/ui/qt/compositor_availability.h"
#include "app/ui/qt/font_families.h"
#include "app/ui/qt/messenger_adapter.h"
#include "app/ui/qt/navigator_adapter.h"
#include "app/ui/qt/offline_network.h"
#include "app/ui/qt/qml_url_guard.h"
#include "app/ui/qt/shell_actions.h"
#include "app/ui/qt/site_pages_adapter.h"
#include "app/ui/qt/text_source.h"
#include "app/ui/qt/theme_adapter.h"
#include "app/ui/qt/tray_availability.h"

namespace talpex {
namespace {

UiContext* gCurrent = nullptr;

}  // namespace

UiContext::UiContext(const Locale& locale) {
  // The destructor does not run for a constructor that throws, so a refused second context leaves
  // the first one current.
  if (gCurrent != nullptr) throw StateError("a UiContext already exists");
  _theme = std::make_unique<ThemeAdapter>(AppTheme::lightTheme(locale), font_families::loadIconGlyphs());
  _texts = std::make_unique<TextSource>(locale);
  _tray = std::make_unique<TrayAvailability>(nullptr);
  _compositor = std::make_unique<CompositorAvailability>(nullptr);
  _sitePages = std::make_unique<SitePagesAdapter>(nullptr);
  _navigator = std::make_unique<NavigatorAdapter>(nullptr);
  _messenger = std::make_unique<MessengerAdapter>(nullptr);
  _shellActions = std::make_unique<ShellActions>(nullptr);
  // Set last, so an adapter that throws while being built leaves no pointer to a half-made
  // context.
  gCurrent = this;
}

UiContext::~UiContext() { gCurrent = nullptr; }

UiContext& UiContext::current() {
  if (gCurrent == nullptr) throw StateError("no UiContext");
  return *gCurrent;
}

void UiContext::bindEngine(Engine* engine, std::weak_ptr<AppShell> shell) {
  _engine = engine;
  _shell = std::move(shell);
}

void UiContext::attach(QQmlEngine& engine) {
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  // Static because the engine does not own its factory, which has to outlive it.
  static OfflineNetworkFactory offline;
  engine.setNetworkAccessManagerFactory(&offline);
  static QmlUrlGuard files;
  engine.addUrlInterceptor(&files);
}

void UiContext::applyLocale(const Locale& locale) {
  _theme->apply(AppTheme::lightTheme(locale));
  _texts->setLocale(locale);
}

}  // namespace talpex
