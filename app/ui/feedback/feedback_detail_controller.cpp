#include "app/ui/feedback/feedback_detail_controller.h"

#include <utility>

#include "app/core/api/http/http_error.h"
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
  controller->_start(controller->_loadMessages());
  return controller;
}

FeedbackDetailController::FeedbackDetailController(Options options) : _o(std::move(options)) {
  _s.title = _o.subject.empty() ? UiText::of("feedbackTitle") : UiText::verbatim(_o.subject);
  _s.messages = std::make_shared<const std::vector<FeedbackBubble>>();
  _publish();
}

void FeedbackDetailController::retry() {
  if (_shown && _s.phase == FeedbackDetailSnapshot::Phase::failed) _start(_loadMessages());
}

void FeedbackDetailController::edit(std::string text) {
  if (!_shown) return;
  _s.reply = utf_text::utf16Prefix(utf_text::decodeLenient(text), FeedbackController::kMaxContentUnits);
  _publish();
}

void FeedbackDetailController::send() {
  if (_shown && _s.canSend) _start(_send());
}

Task<void> FeedbackDetailController::_loadMessages() {
  auto self = shared_from_this();
  _s.phase = FeedbackDetailSnapshot::Phase::loading;
  _publish();
  std::optional<FeedbackThread> thread;
  try {
    AuthRepository repository(_o.state->apiClient());
    auto get = repository.getFeedbackMessages(_o.uuid);
    thread = co_await std::move(get);
  } catch (...) {
    thread.reset();
  }
  if (!_shown) co_return;
  if (!thread) {
    _s.phase = FeedbackDetailSnapshot::Phase::failed;
    _publish();
    co_return;
  }
  auto messages = std::make_shared<std::vector<FeedbackBubble>>();
  messages->reserve(thread->messages.size());
  for (const auto& m : thread->messages) messages->push_back(feedback_detail_controller_internal::bubbleOf(m));
  _s.messages = std::move(messages);
  _s.status = thread->status;
  _s.phase = FeedbackDetailSnapshot::Phase::list;
  ++_s.scrollToEnd;
  _publish();
}

Task<void> FeedbackDetailController::_send() {
  auto self = shared_from_this();
  if (!_s.canSend) co_return;
  const std::string reply = utf_text::trimUnicode(_s.reply);
  _s.sending = true;
  _publish();
  std::optional<FeedbackMessage> sent;
  std::exception_ptr failure;
  try {
    AuthRepository repository(_o.state->apiClient());
    auto post = repository.replyFeedback(_o.uuid, reply);
    sent = co_await std::move(post);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!_shown) co_return;
  _s.sending = false;
  if (failure) {
    // The reply stays in the input either way.
    if (feedback_detail_controller_internal::refusedAsClosed(failure)) {
      _s.status = "closed";
      _publish();
      _showSnack("feedbackClosedBanner");
    } else {
      _publish();
      _showSnack("errorReplyFailed");
    }
    co_return;
  }
  auto messages = std::make_shared<std::vector<FeedbackBubble>>(*_s.messages);
  messages->push_back(feedback_detail_controller_internal::bubbleOf(*sent));
  _s.messages = std::move(messages);
  _s.status = "pending";
  _s.reply.clear();
  ++_s.inputRevision;
  ++_s.scrollToEnd;
  _publish();
}

void FeedbackDetailController::_showSnack(const char* key) {
  if (_shown && _o.messenger) _o.messenger->show(UiText::of(key));
}

void FeedbackDetailController::_start(Task<void> task) { spawn::start(_o.state->executor(), std::move(task)); }

void FeedbackDetailController::_publish() {
  _s.closed = _s.status == "closed";
  _s.canSend = !utf_text::trimUnicode(_s.reply).empty() && !_s.sending && !_s.closed;
  if (!(_s == _snapshot.get())) _snapshot.set(_s);
}

}  // namespace talpex
