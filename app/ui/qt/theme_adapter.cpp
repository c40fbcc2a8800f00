/*
 * Keeps a copy of the theme in effect and derives from it the fonts and colours that QML binds to.
 * apply() resolves the font families once per theme, and the style getters then only adjust the
 * base font it leaves behind. The font helpers each return an altered copy, so the caller's font
 * stays as it was.
 */
#include "app/ui/qt/theme_adapter.h"

#include <QGuiApplication>
#include <QQmlEngine>

#include <utility>

#include "app/ui/qt/font_families.h"
#include "app/ui/qt/ui_context.h"

namespace talpex {

ThemeAdapter::ThemeAdapter(const ThemeData& theme, QString iconFamily, QObject* parent)
    : QObject(parent), _iconFamily(std::move(iconFamily)) {
  apply(theme);
}

ThemeAdapter* ThemeAdapter::create(QQmlEngine*, QJSEngine*) { return UiContext::exposed(UiContext::current().theme()); }

void ThemeAdapter::apply(const ThemeData& theme) {
  _data = theme;
  _families = font_families::installed(theme.fontFamily, theme.fontFamilyFallback);
  // The application font is the starting point, so its size remains in each style whose own size
  // is not above 0.
  _baseFont = QGuiApplication::font();
  _baseFont.setFamilies(_families);
  emit changed();
}

QFont ThemeAdapter::restyled(const QFont& font, int weight, int pixelSize) const {
  QFont out = font;
  out.setWeight(static_cast<QFont::Weight>(weight));
  if (pixelSize > 0) out.setPixelSize(pixelSize);
  return out;
}

QFont ThemeAdapter::spaced(const QFont& font, qreal pixels) const {
  QFont out = font;
  out.setLetterSpacing(QFont::AbsoluteSpacing, pixels);
  return out;
}

QFont ThemeAdapter::latin(const QFont& font) const {
  const QString face = font_families::installed("NotoSans");
  QStringList families = font.families();
  // Removed before it is prepended, so the face is listed once: [A, face, B] becomes [face, A, B].
  families.removeAll(face);
  families.prepend(face);
  QFont out = font;
  out.setFamilies(families);
  return out;
}

QColor ThemeAdapter::color(ThemeColor argb) { return QColor::fromRgba(argb); }

ThemeTextStyle ThemeAdapter::style(const TextStyle& style) const {
  QFont font = _baseFont;
  font.setWeight(static_cast<QFont::Weight>(static_cast<int>(style.weight)));
  if (style.size > 0) font.setPixelSize(static_cast<int>(style.size));
  return {font, color(style.color)};
}

}  // namespace talpex
