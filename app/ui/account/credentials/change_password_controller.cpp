/*
 * Drives the password change form, with _s as the working copy that edits and tasks write and
 * _publish() turns into the snapshot. A code can be asked for with the inputs still empty, since
 * it goes to the signed-in account's address. Submitting first checks the passwords locally and
 * only then calls the auth service. Results that arrive after detach() are dropped.
 */
#include "app/ui/account/credentials/change_password_controller.h"

#include <utility>

#include "app/core/runtime/spawn.h"
#include "app/core/runtime/utf_text.h"
#include "app/ui/account/credentials/credential_form.h"

namespace talpex {

std::shared_ptr<ChangePasswordController> ChangePasswordController::create(Options options) {
  auto controller = std::shared_ptr<ChangePasswordController>(new ChangePasswordController(std::move(options)));
  // The default snapshot has canSendCode false; this first publish turns it on while the countdown
  // is at 0.
  controller->_publish();
  return controller;
}

ChangePasswordController::ChangePasswordController(Options options)
    : _o(std::move(options)), _countdown(_o.state->clock(), _o.state->executor(), [this] {
        if (_shown) _publish();
      }) {}

void ChangePasswordController::detach() {
  _shown = false;
  _countdown.cancel();
}

std::string& ChangePasswordController::_field(Field field) {
  switch (field) {
    case Field::current: return _s.current;
    case Field::next: return _s.next;
    case Field::confirm: return _s.confirm;
    // The code field is returned after the switch, which gives the function a result on every
    // path.
    case Field::code: break;
  }
  return _s.code;
}

void ChangePasswordController::edit(Field field, std::string text) {
  if (!_shown) return;
  _field(field) = std::move(text);
  _publish();
}

void ChangePasswordController::sendCode() {
  if (_shown && _snapshot.get().canSendCode) spawn::start(_o.state->executor(), performSendCode());
}

void ChangePasswordController::submit() {
  if (_shown && _snapshot.get().canSubmit) spawn::start(_o.state->executor(), performSubmit());
}

Task<void> ChangePasswordController::performSendCode() {
  auto self = shared_from_this();
  // Keeps a second request from going out while one is under way or the countdown still runs, also
  // for direct callers.
  if (_s.sendingCode || _countdown.seconds() > 0) co_return;
  _s.sendingCode = true;
  _s.error.reset();
  _s.notice.reset();
  _publish();
  std::exception_ptr failure;
  try {
    auto send = _o.state->auth()->sendChangePasswordCode();
    co_await std::move(send);
  } catch (...) {
    failure = std::current_exception();
  }
  // Tested before _s is touched, for success and failure alike.
  if (!_shown) co_return;
  _s.sendingCode = false;
  // The countdown is not started on a failure, so the button comes back with this publish.
  if (failure) {
    _s.error = credential_form::mapSendCodeFailure(failure);
    _publish();
    co_return;
  }
  _s.notice = UiText::of("codeSentToEmail5Min");
  // Started only once the request has succeeded; its callback publishes the notice set above and
  // the remaining seconds.
  _countdown.start();
}

Task<void> ChangePasswordController::performSubmit() {
  auto self = shared_from_this();
  if (_s.submitting) co_return;
  // The passwords as typed: the sign-in page sends them untrimmed, so a
  // trimmed one could never be signed in with.
  const std::string current = _s.current;
  const std::string next = _s.next;
  const std::string code = utf_text::trimUnicode(_s.code);
  // A refusal returns before submitting is set, so nothing is sent and the button stays usable for
  // another try.
  if (auto refused = credential_form::passwordCheck(current, next, _s.confirm)) {
    _s.error = std::move(refused);
    _publish();
    co_return;
  }
  _s.submitting = true;
  _s.error.reset();
  _s.notice.reset();
  _publish();
  std::exception_ptr failure;
  try {
    // The arguments are locals of this coroutine, so typing during the wait does not alter them.
    auto change = _o.state->auth()->changePassword(current, next, code);
    co_await std::move(change);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!_shown) co_return;
  if (failure) {
    // Cleared only on failure, with the inputs kept for a retry; after a success the form stays
    // locked until it closes.
    _s.submitting = false;
    _s.error = credential_form::mapChangeFailure(failure, credential_form::Screen::password);
    _publish();
    co_return;
  }
  _o.messenger->show(UiText::of("successPasswordChanged"), TransientMessage::Tone::success);
  _o.navigator->pop();
}

void ChangePasswordController::_publish() {
  // The countdown holds back only the code button: with all four inputs filled and 30 seconds
  // left, canSubmit is true and canSendCode false.
  _s.countdown = _countdown.seconds();
  _s.canSubmit = !_s.current.empty() && !_s.next.empty() && !_s.confirm.empty() && !_s.code.empty() && !_s.submitting;
  _s.canSendCode = _s.countdown == 0 && !_s.sendingCode;
  if (_s != _snapshot.get()) _snapshot.set(_s);
}

}  // namespace talpex
