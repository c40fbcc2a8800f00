/*
 * Opens a controller for the page's id, keeps the text from each snapshot for the editor, and
 * posts saves back as UTF-8.
 */
#include "app/ui/qt/site_filter_model.h"

#include <QFontDatabase>
#include <QPointer>

namespace talpex {

void SiteFilterModel::componentComplete() {
  QPointer<SiteFilterModel> self(this);
  // pageArgs is set by now, as QML assigns initial properties before componentComplete(); a
  // missing id gives an empty string.
  const std::string pageId = _pageArgs.value(QString::fromLatin1(RootNavigator::kPageIdArg)).toString().toStdString();
  _link.open([pageId](AppShell& shell) { return SiteFilterController::create(SettingsParts::of(shell), pageId); },
             [](const SiteFilterSnapshot& snapshot) { return snapshot; },
             [self](const SiteFilterSnapshot& snapshot) {
               if (self) self->_apply(snapshot);
             });
}

QFont SiteFilterModel::fixedFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(13);
  return font;
}

void SiteFilterModel::save(const QString& text) {
  _link.post([text = text.toStdString()](SiteFilterController& c) { c.save(text); });
}

void SiteFilterModel::_apply(const SiteFilterSnapshot& snapshot) {
  // Both values are set before loaded(), which notifies for both.
  _stored = QString::fromStdString(snapshot.text);
  _hasLoaded = true;
  emit loaded();
}

}  // namespace talpex
