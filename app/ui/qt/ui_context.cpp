#include "app/ui/qt/ui_context.h"

#include <QQmlEngine>

#include "app/core/runtime/errors.h"
#include "app/ui/frame/app_theme.h"
#include "app/ui/qt/font_families.h"
#include "app/ui/qt/site_pages_adapter.h"
#include "app/ui/qt/text_source.h"
#include "app/ui/qt/theme_adapter.h"
#include "app/ui/qt/tray_availability.h"

namespace talpex {
namespace {

UiContext* gCurrent = nullptr;

}  // namespace

UiContext::UiContext(const Locale& locale) {
  if (gCurrent != nullptr) throw StateError("a UiContext already exists");
  _theme = std::make_unique<ThemeAdapter>(AppTheme::lightTheme(locale), font_families::loadIconGlyphs());
  _texts = std::make_unique<TextSource>(locale);
  _tray = std::make_unique<TrayAvailability>(nullptr);
  _sitePages = std::make_unique<SitePagesAdapter>(nullptr);
  gCurrent = this;
}

UiContext::~UiContext() { gCurrent = nullptr; }

UiContext& UiContext::current() {
  if (gCurrent == nullptr) throw StateError("no UiContext");
  return *gCurrent;
}

void UiContext::attach(QQmlEngine& engine) { engine.addImportPath(QStringLiteral("qrc:/qt/qml")); }

void UiContext::applyLocale(const Locale& locale) {
  _theme->apply(AppTheme::lightTheme(locale));
  _texts->setLocale(locale);
}

}  // namespace talpex
