#pragma once

#include <QFont>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "app/ui/qt/controller_link.h"
#include "app/ui/settings/site_filter_controller.h"

namespace talpex {

// The site filter's page state for QML: the stored text it opens with
// (`loaded` tells the editor to take it) and the save of the editor's whole
// text. `pageArgs` is the page's (its id closes it after the save).
class SiteFilterModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(QVariantMap pageArgs MEMBER _pageArgs)
  Q_PROPERTY(QString storedText READ storedText NOTIFY loaded)
  // Whether the stored text came: the editor takes typing only from then
  // on, so nothing typed is replaced by a list that arrives after it.
  Q_PROPERTY(bool hasLoaded READ hasLoaded NOTIFY loaded)
  // The editor's face: the system's fixed-width font at 13 px.
  Q_PROPERTY(QFont fixedFont READ fixedFont CONSTANT)

 public:
  explicit SiteFilterModel(QObject* parent = nullptr) : QObject(parent) {}

  void classBegin() override {}
  void componentComplete() override;

  void show(const SiteFilterSnapshot& snapshot) { _apply(snapshot); }
  QString storedText() const { return _stored; }
  bool hasLoaded() const { return _hasLoaded; }
  static QFont fixedFont();

  Q_INVOKABLE void save(const QString& text);

 signals:
  void loaded();

 private:
  void _apply(const SiteFilterSnapshot& snapshot);

  QVariantMap _pageArgs;
  QString _stored;
  bool _hasLoaded = false;
  ControllerLink<SiteFilterController> _link;
};

}  // namespace talpex
