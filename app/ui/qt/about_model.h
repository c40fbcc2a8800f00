#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "app/ui/qt/controller_link.h"
#include "app/ui/settings/about_controller.h"

namespace talpex {

// The about page's state for QML: the version text ("V" until it arrives)
// and the page's entries.
class AboutModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(QString versionText READ versionText NOTIFY changed)

 public:
  explicit AboutModel(QObject* parent = nullptr) : QObject(parent) {}

  void classBegin() override {}
  void componentComplete() override;

  QString versionText() const { return _version; }
  // A snapshot as the controller would publish it (tests and screenshots).
  void show(const AboutSnapshot& snapshot);

  Q_INVOKABLE void visitWebsite();
  Q_INVOKABLE void termsOfService();
  Q_INVOKABLE void privacyPolicy();
  Q_INVOKABLE void suggestionFeedback();
  Q_INVOKABLE void softwareUpdate();

 signals:
  void changed();

 private:
  QString _version = QStringLiteral("V");
  ControllerLink<AboutController> _link;
};

}  // namespace talpex
