#pragma once

#include <QQmlAbstractUrlInterceptor>
#include <QString>
#include <QUrl>

namespace talpex {

// What the program's QML engines may read: their own resources (qrc:) and,
// as code only (QML, JavaScript and qmldir files), Qt's installed QML
// modules, which the engine imports from the file system. Any other address
// (a file: image, a Loader's source, an image in rich text, an address handed
// to Qt.openUrlExternally) becomes the empty address, which loads and opens
// nothing. This keeps the screens to the files they were built with whatever
// a binding is given. Read-only once made, so the engine's type loader
// thread may call it beside the GUI thread; one serves every engine.
class QmlUrlGuard final : public QQmlAbstractUrlInterceptor {
 public:
  QmlUrlGuard();

  QUrl intercept(const QUrl& url, DataType type) override;

  // Whether `url` passes as data of `type`.
  bool allows(const QUrl& url, DataType type) const;

 private:
  QString _qtModules;  // Qt's installed QML modules, with a trailing '/'
};

}  // namespace talpex
