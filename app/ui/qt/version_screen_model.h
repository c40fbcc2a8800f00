#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "app/ui/qt/controller_link.h"
#include "app/ui/update/version_controller.h"

namespace talpex {

// The version screen's state for QML: copies of the controller's snapshot
// and its intents. The controller starts (its first check) when the page is
// complete and ends with the page.
class VersionScreenModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  // QML names every value with its enum (VersionScreenModel.View.Failed).
  Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")
  Q_PROPERTY(QString currentVersion READ currentVersion NOTIFY changed)
  Q_PROPERTY(View view READ view NOTIFY changed)
  Q_PROPERTY(QString version READ version NOTIFY changed)
  Q_PROPERTY(QString updateLog READ updateLog NOTIFY changed)
  Q_PROPERTY(bool downloading READ downloading NOTIFY changed)
  Q_PROPERTY(double progress READ progress NOTIFY changed)
  // The cut percentage of `progress`.
  Q_PROPERTY(int percent READ percent NOTIFY changed)
  // Empty without a failure.
  Q_PROPERTY(QVariantMap errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
  Q_PROPERTY(bool installing READ installing NOTIFY changed)

 public:
  // What the content shows, first match first: a check running, up to date,
  // a newer release, a failure, nothing yet.
  enum class View { Checking, UpToDate, Available, Failed, Nothing };
  Q_ENUM(View)

  explicit VersionScreenModel(QObject* parent = nullptr) : QObject(parent) {}

  void classBegin() override {}
  void componentComplete() override;

  // A snapshot as the controller would publish it (screenshots of states
  // the peers cannot hold still); nothing is posted.
  void show(const VersionSnapshot& snapshot) { _apply(snapshot); }
  const VersionSnapshot& snapshot() const { return _s; }

  QString currentVersion() const { return QString::fromStdString(_s.currentVersion); }
  View view() const;
  QString version() const { return QString::fromStdString(_s.version); }
  QString updateLog() const { return QString::fromStdString(_s.updateLog); }
  bool downloading() const { return _s.downloading; }
  double progress() const { return _s.progress; }
  int percent() const;
  QVariantMap errorText() const;
  bool hasError() const { return _s.errorText.has_value(); }
  bool installing() const { return _s.installing; }

  Q_INVOKABLE void check();
  Q_INVOKABLE void update();

 signals:
  void changed();

 private:
  void _apply(const VersionSnapshot& snapshot);

  VersionSnapshot _s;
  ControllerLink<VersionController> _link;
};

}  // namespace talpex
