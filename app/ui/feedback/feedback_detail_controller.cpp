/*
 * Runs one ticket's thread page: it loads the messages on creation, then takes edits of the reply
 * and sends it. Both coroutines write to one snapshot, and `_publish` derives `closed` and
 * `canSend` from its status, reply and sending flag. The message list is never changed once it is
 * in the snapshot; a load or a sent reply puts a new list in its place. After each await the page
 * is checked again, so late answers are dropped.
 */
#include "app/ui/feedback/feedback_detail_controller.h"

#include <utility>

#include "app/core/api/http/http_error.h"
#include "app/core/runtime/awaited.h"
#include "app/core/runtime/spawn.h"
#include "app/core/runtime/utf_text.h"
#include "app/features/auth/data/auth_repository.h"
#include "app/l10n/api_error_text.h"
#include "app/ui/feedback/feedback_controller.h"
#include "app/ui/feedback/feedback_view.h"

namespace talpex {

namespace feedback_detail_controller_internal {

FeedbackBubble bubbleOf(const FeedbackMessage& message) {
  return FeedbackBubble{message.isUser(), message.content, feedback_view::formatDate(message.createdAt)};
}

// Only an `HttpError` can carry the code; any other exception counts as an ordinary failure.
bool refusedAsClosed(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const HttpError& error) {
    return api_error_text::extractErrorCode(error) == FeedbackDetailController::kClosedCode;
  } catch (...) {
    return false;
  }
}

}  // namespace feedback_detail_controller_internal

std::shared_ptr<FeedbackDetailController> FeedbackDetailController::create(Options options) {
  auto controller = std::shared_ptr<FeedbackDetailController>(new FeedbackDetailController(std::move(options)));
  // Started here and not in the constructor, because `_loadMessages` calls `shared_from_this`,
  // which throws until a shared_ptr owns the object.
  controller->_start(controller->_loadMessages());
  return controller;
}

FeedbackDetailController::FeedbackDetailController(Options options) : _o(std::move(options)) {
  _page.s.title = _o.subject.empty() ? UiText::of("feedbackTitle") : UiText::verbatim(_o.subject);
  // An empty list rather than null: `_send` copies `*messages`, and `canSend` does not wait for
  // the thread to have loaded.
  _page.s.messages = std::make_shared<const std::vector<FeedbackBubble>>();
  _publish();
}

void FeedbackDetailController::retry() {
  // Only a failed load can be retried; the new load sets the phase to loading, so further taps do
  // nothing while it runs.
  if (_page.shown() && _page.s.phase == FeedbackDetailSnapshot::Phase::failed) _start(_loadMessages());
}

void FeedbackDetailController::edit(std::string text) {
  if (!_page.shown()) return;
  _page.s.reply = utf_text::utf16Prefix(utf_text::decodeLenient(text), FeedbackController::kMaxContentUnits);
  _publish();
}

void FeedbackDetailController::send() {
  if (_page.shown() && _page.s.canSend) _start(_send());
}

Task<void> FeedbackDetailController::_loadMessages() {
  auto self = shared_from_this();
  _page.s.phase = FeedbackDetailSnapshot::Phase::loading;
  _publish();
  AuthRepository repository(_o.state->apiClient());
  auto get = awaited::outcome(repository.getFeedbackMessages(_o.uuid));
  const auto got = co_await std::move(get);
  const std::optional<FeedbackThread>& thread = got.value;
  if (!_page.shown()) co_return;
  // No value means the load failed, whatever the cause. The messages and status held before stay
  // in the snapshot.
  if (!thread) {
    _page.s.phase = FeedbackDetailSnapshot::Phase::failed;
    _publish();
    co_return;
  }
  auto messages = std::make_shared<std::vector<FeedbackBubble>>();
  messages->reserve(thread->messages.size());
  for (const auto& m : thread->messages) messages->push_back(feedback_detail_controller_internal::bubbleOf(m));
  _page.s.messages = std::move(messages);
  _page.s.status = thread->status;
  _page.s.phase = FeedbackDetailSnapshot::Phase::list;
  ++_page.s.scrollToEnd;
  _publish();
}

Task<void> FeedbackDetailController::_send() {
  auto self = shared_from_this();
  // A second task started before the first set `sending` ends here, so the reply is not posted
  // twice.
  if (!_page.s.canSend) co_return;
  const std::string reply = utf_text::trimUnicode(_page.s.reply);
  _page.s.sending = true;
  _publish();
  AuthRepository repository(_o.state->apiClient());
  auto post = awaited::outcome(repository.replyFeedback(_o.uuid, reply));
  const auto sent = co_await std::move(post);
  if (!_page.shown()) co_return;
  _page.s.sending = false;
  if (sent.failure) {
    // The reply stays in the input either way.
    if (feedback_detail_controller_internal::refusedAsClosed(sent.failure)) {
      // `_publish` turns this status into `closed`, which swaps the reply bar for the banner and
      // keeps `canSend` false even though the input still holds text.
      _page.s.status = "closed";
      _publish();
      _showSnack("feedbackClosedBanner");
    } else {
      _publish();
      _showSnack("errorReplyFailed");
    }
    co_return;
  }
  // Copied because published snapshots may share the old list: with 3 messages on show, the new
  // list has 4 and the old one keeps its 3. It is read after the await, so a load that ended
  // meanwhile is included.
  auto messages = std::make_shared<std::vector<FeedbackBubble>>(*_page.s.messages);
  messages->push_back(feedback_detail_controller_internal::bubbleOf(*sent.value));
  _page.s.messages = std::move(messages);
  // Set locally, without reloading the thread; the reply just sent is appended from the backend's
  // answer.
  _page.s.status = "pending";
  _page.s.reply.clear();
  ++_page.s.inputRevision;
  ++_page.s.scrollToEnd;
  _publish();
}

void FeedbackDetailController::_showSnack(const char* key) {
  // The messenger may be null; the message is then left out.
  if (_page.shown() && _o.messenger) _o.messenger->show(UiText::of(key));
}

void FeedbackDetailController::_start(Task<void> task) { spawn::start(_o.state->executor(), std::move(task)); }

void FeedbackDetailController::_publish() {
  _page.s.closed = _page.s.status == "closed";
  _page.s.canSend = !utf_text::trimUnicode(_page.s.reply).empty() && !_page.s.sending && !_page.s.closed;
  _page.publish();
}

}  // namespace talpex
