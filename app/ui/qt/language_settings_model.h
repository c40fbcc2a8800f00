#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "app/ui/qt/controller_link.h"
#include "app/ui/qt/row_list.h"
#include "app/ui/settings/language_controller.h"

namespace talpex {

// The language page's state for QML: its rows (roles code, label, marked;
// the label a snapshot text), the marked row's index (-1 when none; set
// before the rows change, so that a view can open at it) and the choice. `pageArgs` is the page's, read
// when the page is complete (its id closes it after the choice).
class LanguageSettingsModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(QVariantMap pageArgs MEMBER _pageArgs)
  Q_PROPERTY(QAbstractListModel* rows READ rows CONSTANT)
  Q_PROPERTY(int markedIndex READ markedIndex NOTIFY markedIndexChanged)

 public:
  explicit LanguageSettingsModel(QObject* parent = nullptr) : QObject(parent) {}

  void classBegin() override {}
  void componentComplete() override;

  void show(const LanguageSnapshot& snapshot) { _apply(snapshot); }
  RowList* rows() { return &_rows; }
  int markedIndex() const { return _marked; }

  Q_INVOKABLE void choose(const QString& code);

 signals:
  void markedIndexChanged();

 private:
  void _apply(const LanguageSnapshot& snapshot);

  QVariantMap _pageArgs;
  RowList _rows{{"code", "label", "marked"}, "code"};
  int _marked = -1;
  ControllerLink<LanguageController> _link;
};

}  // namespace talpex
