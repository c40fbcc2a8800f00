#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace talpex {

// The product web site's pages as the screens ask for them; the QML
// singleton `SitePages`. The GUI side only passes the request on: whoever
// owns the engine connects `openDirectRequested` to SitePages::openDirect on
// the engine loop (the base address is a build setting the engine holds).
class SitePagesAdapter : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(SitePages)
  QML_SINGLETON

 public:
  // A parent is required: QML must take this instance from create(), never make its own.
  explicit SitePagesAdapter(QObject* parent) : QObject(parent) {}

  // The instance of the process's UiContext (QML's singleton factory).
  static SitePagesAdapter* create(QQmlEngine* qml, QJSEngine* js);

  // Opens the page `path` ("/pricing") in the browser directly, without the
  // single sign-on hand-off.
  Q_INVOKABLE void openDirect(const QString& path) { emit openDirectRequested(path); }

 signals:
  void openDirectRequested(const QString& path);
};

}  // namespace talpex
