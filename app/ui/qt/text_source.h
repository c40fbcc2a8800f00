#pragma once

#include <QObject>
#include <QString>
#include <QTranslator>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "app/l10n/locale.h"
#include "app/l10n/localization_scope.h"

class QQmlEngine;
class QJSEngine;

namespace talpex {

// The texts of the locale in effect for QML: the application's table by key
// (nothing is copied into QML) and the platform's standard button labels from
// Qt's own catalogue. QML reads it through the `Texts` singleton, which ties
// each binding to `revision` so that a locale change re-reads every text.
class TextSource : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(int revision READ revision NOTIFY changed)
  Q_PROPERTY(QString localeName READ localeName NOTIFY changed)
  Q_PROPERTY(QString okLabel READ okLabel NOTIFY changed)

 public:
  explicit TextSource(const Locale& locale, QObject* parent = nullptr);
  ~TextSource() override;

  // The instance of the process's UiContext (QML's singleton factory).
  static TextSource* create(QQmlEngine* qml, QJSEngine* js);

  // The table of the supported locale that best matches `locale` (a stored
  // "pt" reads English) and Qt's catalogue of the same language.
  void setLocale(const Locale& locale);
  const LocalizationScope& scope() const { return _scope; }

  int revision() const { return _revision; }
  QString localeName() const;
  // The standard OK-button label of the language: Qt's, or where Qt has no
  // catalogue for it (th, id, vi) the table's `understood`.
  QString okLabel() const;

  // A fixed text by key; a key that is no fixed text throws a QML error.
  Q_INVOKABLE QString text(const QString& key) const;
  // A message with its parameters by name: texts as strings, integers as numbers.
  Q_INVOKABLE QString formatNamed(const QString& key, const QVariantMap& args) const;
  // A text of a screen's state (ui_text_variant::of): its key with its
  // parameters, or its words as they stand.
  Q_INVOKABLE QString resolve(const QVariantMap& uiText) const;

 signals:
  void changed();

 private:
  void _useQtCatalogue(const std::string& localeName);
  void _fail(const QString& message) const;

  LocalizationScope _scope;
  QTranslator _qtCatalogue;
  bool _catalogueInstalled = false;
  int _revision = 0;
};

}  // namespace talpex
