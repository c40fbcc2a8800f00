/*
 * Checks an address and then has the GUI thread open it. An address that is refused gives false
 * without a GUI job.
 */
#include "runner/qt_url_launcher.h"

#include <QDesktopServices>
#include <QUrl>

namespace talpex {

namespace qt_url_launcher {

bool isWebAddress(const std::string& url) {
  const QUrl parsed(QString::fromStdString(url));
  // "https:page" parses as a valid URL with a path but no host, so it is refused.
  if (!parsed.isValid() || parsed.host().isEmpty()) return false;
  return parsed.scheme() == QLatin1String("https") || parsed.scheme() == QLatin1String("http");
}

}  // namespace qt_url_launcher

Task<bool> QtUrlLauncher::launch(std::string url) {
  if (!qt_url_launcher::isWebAddress(url)) co_return false;
  std::function<bool()> job = [url = QString::fromStdString(url)] { return QDesktopServices::openUrl(QUrl(url)); };
  auto call = _gui.run<bool>(std::move(job));
  co_return co_await std::move(call);
}

}  // namespace talpex
