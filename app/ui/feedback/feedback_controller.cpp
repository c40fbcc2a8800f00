/*
 * Runs the feedback page: the page's intents change one snapshot or start a coroutine, and
 * `_publish` works out the derived fields before passing it on. A successful submit shows its
 * success state for a pause, then clears the input, moves to the history tab and loads the list.
 * Each coroutine asks again after its await whether the page is still shown, so an answer that
 * comes after `detach` changes nothing.
 */
#include "app/ui/feedback/feedback_controller.h"

#include <algorithm>
#include <utility>

#include "app/core/api/http/http_error.h"
#include "app/core/runtime/awaited.h"
#include "app/core/runtime/errors.h"
#include "app/core/runtime/spawn.h"
#include "app/core/runtime/utf_text.h"
#include "app/features/auth/data/auth_repository.h"

namespace talpex {

namespace feedback_controller_internal {

FeedbackCard cardOf(const FeedbackItem& item) {
  return FeedbackCard{item.uuid,
                      item.subject,
                      feedback_view::preview(item),
                      feedback_view::statusChip(item.status),
                      item.hasUnread,
                      feedback_view::formatDate(item.updatedAt ? item.updatedAt : item.createdAt)};
}

// Rethrows to sort the failure by type: an `HttpError` gets the general translated text, anything
// else its own description, untranslated.
UiText submitFailureText(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const HttpError&) {
    return UiText::of("errorSubmitFailed");
  } catch (...) {
    return UiText::verbatim(errors::describe(failure));
  }
}

}  // namespace feedback_controller_internal

std::shared_ptr<FeedbackController> FeedbackController::create(Options options) {
  return std::shared_ptr<FeedbackController>(new FeedbackController(std::move(options)));
}

FeedbackController::FeedbackController(Options options)
    : _o(std::move(options)), _pause(std::make_unique<TickTimer>(_o.state->clock(), _o.state->executor())) {
  _publish();
}

void FeedbackController::detach() {
  _page.hide();
  _pause->cancel();
}

// `_loadingHistory` is also true while a load is under way, so leaving the tab and coming back
// before the answer starts another load; `_lastLoad` then lets only the newer one count.
void FeedbackController::selectTab(int tab) {
  if (!_page.shown() || (tab != 0 && tab != 1) || tab == _page.s.tab) return;
  _page.s.tab = tab;
  _publish();
  // Only while the list has never been loaded, or a submit asked for it
  // again: a later visit shows the list it has.
  if (tab == 1 && _loadingHistory) _start(_loadFeedbacks());
}

void FeedbackController::edit(std::string text) {
  if (!_page.shown()) return;
  // Decoded before the cut, because the limit counts UTF-16 units and not bytes. `inputRevision`
  // stays as it is, since the text came from the page.
  _page.s.content = utf_text::utf16Prefix(utf_text::decodeLenient(text), kMaxContentUnits);
  _publish();
}

void FeedbackController::submit() {
  if (_page.shown() && _page.s.canSubmit) _start(_submit());
}

void FeedbackController::reload() {
  if (_page.shown()) _start(_loadFeedbacks());
}

void FeedbackController::openDetail(const std::string& uuid) {
  if (!_page.shown()) return;
  const auto found = std::find_if(_feedbacks.begin(), _feedbacks.end(), [&](const auto& f) { return f.uuid == uuid; });
  if (found == _feedbacks.end()) return;
  // The coroutine takes both strings by value: a reload may replace `_feedbacks` while the detail
  // page is open.
  _start(_openDetail(found->uuid, found->subject));
}

Task<void> FeedbackController::_submit() {
  auto self = shared_from_this();
  // Repeats the check of `submit`: once a first send has set `submitting`, a second task ends here
  // instead of sending the ticket twice.
  if (!_page.s.canSubmit) co_return;
  const std::string content = utf_text::trimUnicode(_page.s.content);
  // The button needs just one visible character, so the minimum is enforced here, on the trimmed
  // text: "  abcd  " counts as 4 units and gets the error, "abcde" passes.
  if (utf_text::utf16Length(content) < kMinContentUnits) {
    _page.s.error = UiText::of("errorContentMinLength");
    _publish();
    co_return;
  }
  // A pair that does not fit is left out whole: the subject never ends in half a character.
  const std::string subject = utf_text::utf16Prefix(content, kSubjectUnits);
  _page.s.submitting = true;
  _page.s.error.reset();
  _publish();
  AuthRepository repository(_api());
  auto send = awaited::failure(repository.submitFeedback(_category, subject, content));
  const std::exception_ptr failure = co_await std::move(send);
  if (!_page.shown()) co_return;
  _page.s.submitting = false;
  if (failure) {
    _page.s.error = feedback_controller_internal::submitFailureText(failure);
    _publish();
    co_return;
  }
  _page.s.submitSuccess = true;
  _publish();
  // `submitSuccess` keeps `canSubmit` false during the pause. The callback does not keep the
  // controller alive; the timer is a member, and `detach` cancels it.
  _pause->once(kSuccessPause, [this] { _afterSuccessPause(); });
}

void FeedbackController::_afterSuccessPause() {
  if (!_page.shown()) return;
  _page.s.content.clear();
  ++_page.s.inputRevision;
  _page.s.submitSuccess = false;
  _category = kCategory;
  // Set before publishing, so the history tab opens on the ring and not on the list from before
  // the new ticket.
  _loadingHistory = true;
  _page.s.tab = 1;
  _publish();
  // The switch itself loads nothing more: one load for it.
  _start(_loadFeedbacks());
}

Task<void> FeedbackController::_loadFeedbacks() {
  auto self = shared_from_this();
  const auto load = ++_lastLoad;
  _loadingHistory = true;
  _page.s.historyError.reset();
  _publish();
  AuthRepository repository(_api());
  auto get = awaited::outcome(repository.getFeedbacks());
  auto answer = co_await std::move(get);
  // With loads 1 and 2 under way `_lastLoad` is 2, so the answer to 1 is dropped here and
  // `_loadingHistory` stays true until 2 arrives.
  if (!_page.shown() || load != _lastLoad) co_return;
  _loadingHistory = false;
  if (answer.failure) {
    // The list keeps what it held.
    _page.s.historyError = UiText::of("errorLoadFailed");
  } else {
    // Records and cards are replaced together, because `openDetail` looks up a card's uuid in
    // `_feedbacks`.
    _feedbacks = std::move(*answer.value);
    _page.s.cards.clear();
    for (const auto& item : _feedbacks) _page.s.cards.push_back(feedback_controller_internal::cardOf(item));
  }
  _publish();
}

Task<void> FeedbackController::_openDetail(std::string uuid, std::string subject) {
  auto self = shared_from_this();
  auto open = _o.navigator->pushAndWait(RootNavigator::Pages::feedbackDetail, {{"uuid", uuid}, {"subject", subject}});
  co_await std::move(open);
  // The unread dot and the status follow what the backend now says.
  if (!_page.shown()) co_return;
  auto load = _loadFeedbacks();
  co_await std::move(load);
}

void FeedbackController::_start(Task<void> task) { spawn::start(_o.state->executor(), std::move(task)); }

std::shared_ptr<ApiClient> FeedbackController::_api() const { return _o.state->apiClient(); }

// Changes to the page's state must go out through here, or `canSubmit` and `history` go stale.
// Loading hides an error, and an error hides cards that are still held.
void FeedbackController::_publish() {
  _page.s.canSubmit = !utf_text::trimUnicode(_page.s.content).empty() && !_page.s.submitting && !_page.s.submitSuccess;
  if (_loadingHistory) {
    _page.s.history = FeedbackSnapshot::History::loading;
  } else if (_page.s.historyError) {
    _page.s.history = FeedbackSnapshot::History::error;
  } else {
    _page.s.history = _page.s.cards.empty() ? FeedbackSnapshot::History::empty : FeedbackSnapshot::History::list;
  }
  _page.publish();
}

}  // namespace talpex
