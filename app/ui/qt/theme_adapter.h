#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include "app/ui/frame/app_theme.h"

class QQmlEngine;
class QJSEngine;

namespace talpex {

// One text style of the theme as QML reads it: `Theme.bodyMedium.font`.
class ThemeTextStyle {
  Q_GADGET
  QML_VALUE_TYPE(themeTextStyle)
  Q_PROPERTY(QFont font MEMBER font)
  Q_PROPERTY(QColor color MEMBER color)

 public:
  QFont font;
  QColor color;

  bool operator==(const ThemeTextStyle&) const = default;
};

// The theme (AppTheme::lightTheme) on the GUI side, the QML singleton
// `Theme`. Each style is a QFont with the installed families of the theme's
// font and its fall-backs set (QML's font type holds a single family). A
// locale change swaps the fonts; nothing animates.
class ThemeAdapter : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Theme)
  QML_SINGLETON
  Q_PROPERTY(QStringList fontFamilies READ fontFamilies NOTIFY changed)
  Q_PROPERTY(QString iconFamily READ iconFamily CONSTANT)
  // The application font's size and weight in the theme's families.
  Q_PROPERTY(QFont baseFont READ baseFont NOTIFY changed)
  Q_PROPERTY(QColor primary READ primary NOTIFY changed)
  Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY changed)
  Q_PROPERTY(QColor secondary READ secondary NOTIFY changed)
  Q_PROPERTY(QColor onSecondary READ onSecondary NOTIFY changed)
  Q_PROPERTY(QColor error READ error NOTIFY changed)
  Q_PROPERTY(QColor onError READ onError NOTIFY changed)
  Q_PROPERTY(QColor surface READ surface NOTIFY changed)
  Q_PROPERTY(QColor onSurface READ onSurface NOTIFY changed)
  Q_PROPERTY(QColor background READ background NOTIFY changed)
  Q_PROPERTY(QColor onBackground READ onBackground NOTIFY changed)
  Q_PROPERTY(QColor pageBackground READ pageBackground NOTIFY changed)
  Q_PROPERTY(QColor primaryColor READ primaryColor NOTIFY changed)
  Q_PROPERTY(QColor iconColor READ iconColor NOTIFY changed)
  Q_PROPERTY(talpex::ThemeTextStyle displayLarge READ displayLarge NOTIFY changed)
  Q_PROPERTY(talpex::ThemeTextStyle displayMedium READ displayMedium NOTIFY changed)
  Q_PROPERTY(talpex::ThemeTextStyle displaySmall READ displaySmall NOTIFY changed)
  Q_PROPERTY(talpex::ThemeTextStyle headlineLarge READ headlineLarge NOTIFY changed)
  Q_PROPERTY(talpex::ThemeTextStyle headlineMedium READ headlineMedium NOTIFY changed)
  Q_PROPERTY(talpex::ThemeTextStyle headlineSmall READ headlineSmall NOTIFY changed)
  Q_PROPERTY(talpex::ThemeTextStyle titleLarge READ titleLarge NOTIFY changed)
  Q_PROPERTY(talpex::ThemeTextStyle titleMedium READ titleMedium NOTIFY changed)
  Q_PROPERTY(talpex::ThemeTextStyle titleSmall READ titleSmall NOTIFY changed)
  Q_PROPERTY(talpex::ThemeTextStyle bodyLarge READ bodyLarge NOTIFY changed)
  Q_PROPERTY(talpex::ThemeTextStyle bodyMedium READ bodyMedium NOTIFY changed)
  Q_PROPERTY(talpex::ThemeTextStyle bodySmall READ bodySmall NOTIFY changed)
  Q_PROPERTY(talpex::ThemeTextStyle labelLarge READ labelLarge NOTIFY changed)
  Q_PROPERTY(talpex::ThemeTextStyle labelMedium READ labelMedium NOTIFY changed)
  Q_PROPERTY(talpex::ThemeTextStyle labelSmall READ labelSmall NOTIFY changed)

 public:
  // `iconFamily`: the loaded glyph font's family.
  ThemeAdapter(const ThemeData& theme, QString iconFamily, QObject* parent = nullptr);

  // The instance of the process's UiContext (QML's singleton factory).
  static ThemeAdapter* create(QQmlEngine* qml, QJSEngine* js);

  void apply(const ThemeData& theme);
  const ThemeData& data() const { return _data; }

  // A style's font with another weight and, when `pixelSize` > 0, size:
  // `Theme.restyled(Theme.titleMedium.font, Font.DemiBold)`.
  Q_INVOKABLE QFont restyled(const QFont& font, int weight, int pixelSize = 0) const;
  // `font` with `pixels` of extra space after every letter (the password's
  // typed text).
  Q_INVOKABLE QFont spaced(const QFont& font, qreal pixels) const;
  // `font` with the Latin face ("NotoSans") first, for text whose shapes
  // must not come from a CJK face, which draws the password's bullets a
  // whole em wide.
  Q_INVOKABLE QFont latin(const QFont& font) const;

  QStringList fontFamilies() const { return _families; }
  QString iconFamily() const { return _iconFamily; }
  QFont baseFont() const { return _baseFont; }
  QColor primary() const { return color(_data.colorScheme.primary); }
  QColor onPrimary() const { return color(_data.colorScheme.onPrimary); }
  QColor secondary() const { return color(_data.colorScheme.secondary); }
  QColor onSecondary() const { return color(_data.colorScheme.onSecondary); }
  QColor error() const { return color(_data.colorScheme.error); }
  QColor onError() const { return color(_data.colorScheme.onError); }
  QColor surface() const { return color(_data.colorScheme.surface); }
  QColor onSurface() const { return color(_data.colorScheme.onSurface); }
  QColor background() const { return color(_data.colorScheme.background); }
  QColor onBackground() const { return color(_data.colorScheme.onBackground); }
  QColor pageBackground() const { return color(_data.scaffoldBackgroundColor); }
  QColor primaryColor() const { return color(_data.primaryColor); }
  QColor iconColor() const { return color(_data.iconColor); }
  ThemeTextStyle displayLarge() const { return style(_data.textTheme.displayLarge); }
  ThemeTextStyle displayMedium() const { return style(_data.textTheme.displayMedium); }
  ThemeTextStyle displaySmall() const { return style(_data.textTheme.displaySmall); }
  ThemeTextStyle headlineLarge() const { return style(_data.textTheme.headlineLarge); }
  ThemeTextStyle headlineMedium() const { return style(_data.textTheme.headlineMedium); }
  ThemeTextStyle headlineSmall() const { return style(_data.textTheme.headlineSmall); }
  ThemeTextStyle titleLarge() const { return style(_data.textTheme.titleLarge); }
  ThemeTextStyle titleMedium() const { return style(_data.textTheme.titleMedium); }
  ThemeTextStyle titleSmall() const { return style(_data.textTheme.titleSmall); }
  ThemeTextStyle bodyLarge() const { return style(_data.textTheme.bodyLarge); }
  ThemeTextStyle bodyMedium() const { return style(_data.textTheme.bodyMedium); }
  ThemeTextStyle bodySmall() const { return style(_data.textTheme.bodySmall); }
  ThemeTextStyle labelLarge() const { return style(_data.textTheme.labelLarge); }
  ThemeTextStyle labelMedium() const { return style(_data.textTheme.labelMedium); }
  ThemeTextStyle labelSmall() const { return style(_data.textTheme.labelSmall); }

  static QColor color(ThemeColor argb);
  // The style's font in the theme's families, with its colour.
  ThemeTextStyle style(const TextStyle& style) const;

 signals:
  void changed();

 private:
  ThemeData _data;
  QStringList _families;
  QString _iconFamily;
  QFont _baseFont;
};

}  // namespace talpex
