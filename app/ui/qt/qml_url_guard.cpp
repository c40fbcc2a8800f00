#include "app/ui/qt/qml_url_guard.h"

#include <QDir>
#include <QLibraryInfo>

namespace talpex {

QmlUrlGuard::QmlUrlGuard() : _qtModules(QDir::cleanPath(QLibraryInfo::path(QLibraryInfo::QmlImportsPath)) + '/') {}

QUrl QmlUrlGuard::intercept(const QUrl& url, DataType type) { return allows(url, type) ? url : QUrl(); }

bool QmlUrlGuard::allows(const QUrl& url, DataType type) const {
  if (url.isEmpty() || url.scheme() == QLatin1String("qrc")) return true;
  // Qt's own modules are imported from the file system; nothing else is
  // read from it, and no plain address (a source, an image) leaves qrc:.
  if (type == UrlString || !url.isLocalFile()) return false;
  // Cleaned first, so that "../" cannot climb out of Qt's folder.
  return QDir::cleanPath(url.toLocalFile()).startsWith(_qtModules);
}

}  // namespace talpex
