/*
 * Feeds the language page from its controller and sends the choice back. componentComplete() opens
 * the link; each snapshot that comes through it is turned by _apply() into row maps and one marked
 * index, and choose() posts the code as a std::string.
 */
#include "app/ui/qt/language_settings_model.h"

#include <QPointer>

#include "app/ui/qt/ui_text_variant.h"

namespace talpex {

void LanguageSettingsModel::componentComplete() {
  // Once the model is deleted this pointer is null, so a snapshot that comes later is dropped.
  QPointer<LanguageSettingsModel> self(this);
  const std::string pageId = _pageArgs.value(QString::fromLatin1(RootNavigator::kPageIdArg)).toString().toStdString();
  _link.open([pageId](AppShell& shell) { return LanguageController::create(SettingsParts::of(shell), pageId); },
             [](const LanguageSnapshot& snapshot) { return snapshot; },
             [self](const LanguageSnapshot& snapshot) {
               if (self) self->_apply(snapshot);
             });
}

void LanguageSettingsModel::choose(const QString& code) {
  _link.post([code = code.toStdString()](LanguageController& c) { c.choose(code); });
}

void LanguageSettingsModel::_apply(const LanguageSnapshot& snapshot) {
  QList<QVariantMap> rows;
  int marked = -1;
  for (const auto& row : snapshot.rows) {
    // The size before the append is this row's index, and the first marked row wins: unmarked,
    // marked, marked gives 1.
    if (row.marked && marked < 0) marked = static_cast<int>(rows.size());
    rows.append(QVariantMap{{QStringLiteral("code"), QString::fromStdString(row.code)},
                            {QStringLiteral("label"), ui_text_variant::of(row.label)},
                            {QStringLiteral("marked"), row.marked}});
  }
  const bool moved = marked != _marked;
  _marked = marked;
  _rows.replace(rows);
  if (moved) emit markedIndexChanged();
}

}  // namespace talpex
