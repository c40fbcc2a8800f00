/*
 * Presents one ticket thread, with the controller on the engine loop and copies of its snapshots
 * here. _apply() is the one path by which state enters, for the link and for show() alike. It
 * updates the state and messages first, then signals the properties, and last tells QML to reload
 * its input.
 */
#include "app/ui/qt/feedback_detail_screen_model.h"

#include <QPointer>

#include "app/ui/qt/ui_text_variant.h"

namespace talpex {

void FeedbackDetailScreenModel::componentComplete() {
  QPointer<FeedbackDetailScreenModel> self(this);
  // Both strings are copied once, at completion; setting the properties later does not reach the
  // controller.
  _link.open(
      [uuid = _uuid.toStdString(), subject = _subject.toStdString()](AppShell& shell) {
        FeedbackDetailController::Options o;
        o.state = &shell.engine().state();
        o.messenger = &shell.messenger();
        o.uuid = uuid;
        o.subject = subject;
        return FeedbackDetailController::create(std::move(o));
      },
      [](const FeedbackDetailSnapshot& snapshot) { return snapshot; },
      [self](const FeedbackDetailSnapshot& snapshot) {
        if (self) self->_apply(snapshot);
      });
}

QVariantMap FeedbackDetailScreenModel::title() const { return ui_text_variant::of(_s.title); }

FeedbackDetailScreenModel::Phase FeedbackDetailScreenModel::phase() const {
  switch (_s.phase) {
    case FeedbackDetailSnapshot::Phase::loading: return Phase::Loading;
    case FeedbackDetailSnapshot::Phase::failed: return Phase::Failed;
    case FeedbackDetailSnapshot::Phase::list: return Phase::List;
  }
  return Phase::Loading;
}

void FeedbackDetailScreenModel::retry() {
  _link.post([](FeedbackDetailController& c) { c.retry(); });
}

void FeedbackDetailScreenModel::edit(const QString& text) {
  _link.post([text = text.toStdString()](FeedbackDetailController& c) { c.edit(text); });
}

void FeedbackDetailScreenModel::send() {
  _link.post([](FeedbackDetailController& c) { c.send(); });
}

void FeedbackDetailScreenModel::_apply(const FeedbackDetailSnapshot& next) {
  // Compared before _s is replaced. Going from revision 3 to 4 resets the input, while a second
  // snapshot with 4 leaves the user's typing alone.
  const bool reset = next.inputRevision != _s.inputRevision;
  _s = next;
  _messages.replace(_s.messages);
  emit changed();
  // Comes after the state is stored, so a handler that reads `reply` gets the new text.
  if (reset) emit inputReset();
}

}  // namespace talpex
