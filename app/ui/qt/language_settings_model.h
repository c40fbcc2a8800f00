#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "app/ui/qt/controller_link.h"
#include "app/ui/settings/language_controller.h"

namespace talpex {

// The language page's state for QML: its rows ({code, label, marked}, the
// label a snapshot text) and the choice. `pageArgs` is the page's, read
// when the page is complete (its id closes it after the choice).
class LanguageSettingsModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(QVariantMap pageArgs MEMBER _pageArgs)
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)

 public:
  explicit LanguageSettingsModel(QObject* parent = nullptr) : QObject(parent) {}

  void classBegin() override {}
  void componentComplete() override;

  void show(const LanguageSnapshot& snapshot) { _apply(snapshot); }
  QVariantList rows() const { return _rows; }

  Q_INVOKABLE void choose(const QString& code);

 signals:
  void changed();

 private:
  void _apply(const LanguageSnapshot& snapshot);

  QVariantMap _pageArgs;
  QVariantList _rows;
  ControllerLink<LanguageController> _link;
};

}  // namespace talpex
