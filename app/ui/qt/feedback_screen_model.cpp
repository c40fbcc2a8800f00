/*
 * Bridges the feedback controller and QML in both directions. Snapshots arrive through the link
 * and end in _apply, which stores the copy the getters read, refreshes the card list and then
 * signals. User actions go the other way as closures posted to the controller, so they change
 * nothing here until a new snapshot comes back. The link is opened in componentComplete, once QML
 * has set the object up.
 */
#include "app/ui/qt/feedback_screen_model.h"

#include <QColor>
#include <QPointer>

#include "app/ui/qt/ui_text_variant.h"

namespace talpex {

namespace feedback_screen_model_internal {

// The map keys must match the role names _cards is constructed with in the header, and uuid is the
// key given there, so a renamed role has to change in both places.
QList<QVariantMap> cardsOf(const std::vector<FeedbackCard>& cards) {
  QList<QVariantMap> out;
  out.reserve(static_cast<qsizetype>(cards.size()));
  for (const auto& card : cards) {
    out.append(QVariantMap{{QStringLiteral("uuid"), QString::fromStdString(card.uuid)},
                           {QStringLiteral("subject"), QString::fromStdString(card.subject)},
                           {QStringLiteral("previewSender"), QString::fromStdString(card.preview.senderKey)},
                           {QStringLiteral("previewText"), QString::fromStdString(card.preview.text)},
                           {QStringLiteral("chipLabel"), ui_text_variant::of(card.chip.label)},
                           {QStringLiteral("chipColour"), QColor::fromRgba(card.chip.colour)},
                           {QStringLiteral("unread"), card.unread},
                           {QStringLiteral("date"), QString::fromStdString(card.date)}});
  }
  return out;
}

}  // namespace feedback_screen_model_internal

void FeedbackScreenModel::componentComplete() {
  // The QPointer becomes null when the model is destroyed, so a snapshot delivered after that is
  // dropped instead of reaching a dead object.
  QPointer<FeedbackScreenModel> self(this);
  _link.open(
      [](AppShell& shell) {
        FeedbackController::Options o;
        o.state = &shell.engine().state();
        o.navigator = &shell.navigator();
        return FeedbackController::create(std::move(o));
      },
      [](const FeedbackSnapshot& snapshot) { return snapshot; },
      [self](const FeedbackSnapshot& snapshot) {
        if (self) self->_apply(snapshot);
      });
}

// Without an error this is an empty map; hasError tells the two cases apart.
QVariantMap FeedbackScreenModel::error() const { return _s.error ? ui_text_variant::of(*_s.error) : QVariantMap{}; }

FeedbackScreenModel::History FeedbackScreenModel::history() const {
  switch (_s.history) {
    case FeedbackSnapshot::History::loading: return History::Loading;
    case FeedbackSnapshot::History::error: return History::Error;
    case FeedbackSnapshot::History::empty: return History::Empty;
    case FeedbackSnapshot::History::list: return History::List;
  }
  return History::Loading;
}

QVariantMap FeedbackScreenModel::historyError() const {
  return _s.historyError ? ui_text_variant::of(*_s.historyError) : QVariantMap{};
}

void FeedbackScreenModel::selectTab(int tab) {
  _link.post([tab](FeedbackController& c) { c.selectTab(tab); });
}

void FeedbackScreenModel::edit(const QString& text) {
  // The text is converted before posting, so the closure owns its copy and does not depend on the
  // caller's string.
  _link.post([text = text.toStdString()](FeedbackController& c) { c.edit(text); });
}

void FeedbackScreenModel::submit() {
  _link.post([](FeedbackController& c) { c.submit(); });
}

void FeedbackScreenModel::reload() {
  _link.post([](FeedbackController& c) { c.reload(); });
}

void FeedbackScreenModel::openDetail(const QString& uuid) {
  _link.post([uuid = uuid.toStdString()](FeedbackController& c) { c.openDetail(uuid); });
}

void FeedbackScreenModel::_apply(const FeedbackSnapshot& next) {
  // Both comparisons need the old snapshot, so they come before the assignment.
  const bool reset = next.inputRevision != _s.inputRevision;
  const bool cards = next.cards != _s.cards;
  _s = next;
  // The rows are rebuilt only when the cards differ, so a change elsewhere, such as in the input,
  // leaves the list alone.
  if (cards) _cards.replace(feedback_screen_model_internal::cardsOf(_s.cards));
  emit changed();
  // Emitted last, so a handler that reads content gets the text of the new snapshot.
  if (reset) emit inputReset();
}

}  // namespace talpex
