/*
 * Drives the e-mail change form: edits and task results are written to the working copy _s, and
 * _publish() derives the button states from it and passes it on as the snapshot. sendCode() and
 * submit() read those published button states before they spawn a task. Each task sets its busy
 * flag before it waits and looks at _shown afterwards, because the page may be detached in
 * between.
 */
#include "app/ui/account/credentials/change_email_controller.h"

#include <utility>

#include "app/core/runtime/spawn.h"
#include "app/core/runtime/utf_text.h"
#include "app/ui/account/credentials/credential_form.h"

namespace talpex {

std::shared_ptr<ChangeEmailController> ChangeEmailController::create(Options options) {
  auto controller = std::shared_ptr<ChangeEmailController>(new ChangeEmailController(std::move(options)));
  auto* self = controller.get();
  // The current address follows the sign-in state.
  self->_authListener = self->_o.state->auth()->state().listen([self](const AuthState&, const AuthState&) {
    if (self->_shown) self->_publish();
  });
  // Fills in the current address at once; the listener above only reports later changes.
  self->_publish();
  return controller;
}

ChangeEmailController::ChangeEmailController(Options options)
    : _o(std::move(options)), _countdown(_o.state->clock(), _o.state->executor(), [this] {
        if (_shown) _publish();
      }) {}

void ChangeEmailController::detach() {
  // Goes first, so that a countdown callback from here on publishes nothing.
  _shown = false;
  _countdown.cancel();
  _authListener.reset();
}

void ChangeEmailController::edit(Field field, std::string text) {
  // The text is stored untrimmed, and an earlier error stays up until the next send or submit.
  if (!_shown) return;
  (field == Field::newEmail ? _s.newEmail : _s.code) = std::move(text);
  _publish();
}

void ChangeEmailController::sendCode() {
  if (_shown && _snapshot.get().canSendCode) spawn::start(_o.state->executor(), performSendCode());
}

void ChangeEmailController::submit() {
  if (_shown && _snapshot.get().canSubmit) spawn::start(_o.state->executor(), performSubmit());
}

Task<void> ChangeEmailController::performSendCode() {
  auto self = shared_from_this();
  const std::string address = utf_text::trimUnicode(_s.newEmail);
  // Repeats the button's conditions for direct callers, on the trimmed text: an input of two
  // spaces counts as empty and sends nothing.
  if (address.empty() || _s.sendingCode || _countdown.seconds() > 0) co_return;
  if (!credential_form::emailOk(address)) {
    _s.error = UiText::of("errorInvalidEmail");
    _publish();
    co_return;
  }
  _s.sendingCode = true;
  _s.error.reset();
  _s.notice.reset();
  _publish();
  std::exception_ptr failure;
  try {
    auto send = _o.state->auth()->sendChangeEmailCode(address);
    co_await std::move(send);
  } catch (...) {
    failure = std::current_exception();
  }
  // Both outcomes meet here: a page detached during the wait gets no error, no notice and no
  // countdown.
  if (!_shown) co_return;
  _s.sendingCode = false;
  if (failure) {
    // The countdown stays at 0: another code may be asked for at once.
    _s.error = credential_form::mapSendCodeFailure(failure);
    _publish();
    co_return;
  }
  _s.notice = UiText::of("codeSentTo", {{"address", address}});
  // The notice and the cleared sendingCode go out with the next _publish(), which the countdown's
  // callback makes.
  _countdown.start();
}

Task<void> ChangeEmailController::performSubmit() {
  // Holds the controller through the wait, even if its owner lets go of it.
  auto self = shared_from_this();
  // The address is not checked again, and it is what the field holds now.
  const std::string address = utf_text::trimUnicode(_s.newEmail);
  const std::string code = utf_text::trimUnicode(_s.code);
  if (address.empty() || code.empty() || _s.submitting) co_return;
  _s.submitting = true;
  _s.error.reset();
  _publish();
  std::exception_ptr failure;
  try {
    auto change = _o.state->auth()->changeEmail(address, code);
    co_await std::move(change);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!_shown) co_return;
  if (failure) {
    _s.submitting = false;
    _s.error = credential_form::mapChangeFailure(failure, credential_form::Screen::email);
    _publish();
    co_return;
  }
  // submitting stays true on success, so canSubmit remains false while the page closes.
  _o.messenger->show(UiText::of("successEmailChanged"), TransientMessage::Tone::success);
  _o.navigator->pop();
}

void ChangeEmailController::_publish() {
  const auto& profile = _o.state->auth()->state().get().profile();
  _s.currentEmail = profile ? profile->email : std::string();
  _s.countdown = _countdown.seconds();
  const bool haveAddress = !utf_text::trimUnicode(_s.newEmail).empty();
  _s.canSubmit = haveAddress && !utf_text::trimUnicode(_s.code).empty() && !_s.submitting;
  _s.canSendCode = haveAddress && _s.countdown == 0 && !_s.sendingCode;
  // Listeners are not woken by an equal snapshot, such as after a sign-in change that leaves the
  // address alone.
  if (_s != _snapshot.get()) _snapshot.set(_s);
}

}  // namespace talpex
