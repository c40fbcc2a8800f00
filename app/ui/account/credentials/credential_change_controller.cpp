/*
 * Drives a credential page from its rules: edits go into the raw inputs, and each publish works
 * out the two button flags from the inputs, the countdown and the running requests. A button press
 * is tested against the last published flags, then starts a coroutine that tests the inputs again,
 * sends the request and puts the outcome into the snapshot. The coroutines keep the controller
 * alive by themselves, so after detach() they end at their check for a shown page.
 */
#include "app/ui/account/credentials/credential_change_controller.h"

#include <utility>

#include "app/core/runtime/awaited.h"
#include "app/core/runtime/spawn.h"

namespace talpex {

std::shared_ptr<CredentialChangeController> CredentialChangeController::create(Options options) {
  auto controller = std::shared_ptr<CredentialChangeController>(new CredentialChangeController(std::move(options)));
  auto* self = controller.get();
  // The current address follows the sign-in state.
  if (self->_o.rules.showsAddress) {
    // A plain pointer, since a shared one held by the listener would keep the controller alive
    // until detach().
    self->_authListener = self->_o.state->auth()->state().listen([self](const AuthState&, const AuthState&) {
      if (self->_page.shown()) self->_publish();
    });
  }
  self->_publish();
  return controller;
}

CredentialChangeController::CredentialChangeController(Options options)
    : _o(std::move(options)), _countdown(_o.state->clock(), _o.state->executor(), [this] {
        if (_page.shown()) _publish();
      }) {}

void CredentialChangeController::detach() {
  // Hidden first, so a callback or a resumed request finds the page gone and publishes nothing.
  _page.hide();
  _countdown.cancel();
  _authListener.reset();
}

std::string& CredentialChangeController::_input(Field field) {
  switch (field) {
    case Field::newEmail: return _in.newEmail;
    case Field::current: return _in.current;
    case Field::next: return _in.next;
    case Field::confirm: return _in.confirm;
    case Field::code: break;
  }
  return _in.code;
}

void CredentialChangeController::edit(Field field, std::string text) {
  if (!_page.shown()) return;
  _input(field) = std::move(text);
  _publish();
}

void CredentialChangeController::sendCode() {
  if (_page.shown() && _page.snapshot().get().canSendCode) spawn::start(_o.state->executor(), performSendCode());
}

void CredentialChangeController::submit() {
  if (_page.shown() && _page.snapshot().get().canSubmit) spawn::start(_o.state->executor(), performSubmit());
}

Task<void> CredentialChangeController::performSendCode() {
  auto self = shared_from_this();
  auto& s = _page.s;
  // A copy, so edits made while the request runs change neither what is sent nor the address in
  // the notice.
  const CredentialInputs in = _in;
  if (!_o.rules.codeReady(in) || s.sendingCode || _countdown.seconds() > 0) co_return;
  if (auto refused = _o.rules.refuseCode(in)) {
    s.error = std::move(refused);
    _publish();
    co_return;
  }
  s.sendingCode = true;
  s.error.reset();
  s.notice.reset();
  _publish();
  auto auth = _o.state->auth();
  auto send = awaited::failure(_o.rules.sendCode(*auth, in));
  const auto failure = co_await std::move(send);
  if (!_page.shown()) co_return;
  s.sendingCode = false;
  if (failure) {
    // The countdown stays at 0: another code may be asked for at once.
    s.error = credential_form::mapSendCodeFailure(failure);
    _publish();
    co_return;
  }
  s.notice = _o.rules.codeSent(in);
  // Publishes too, through its change callback, so the notice and the cleared sendingCode appear
  // together with the count of 60.
  _countdown.start();
}

Task<void> CredentialChangeController::performSubmit() {
  auto self = shared_from_this();
  auto& s = _page.s;
  // What the fields hold now.
  const CredentialInputs in = _in;
  if (!_o.rules.changeReady(in) || s.submitting) co_return;
  if (auto refused = _o.rules.refuseChange(in)) {
    s.error = std::move(refused);
    _publish();
    co_return;
  }
  s.submitting = true;
  s.error.reset();
  if (!_o.rules.noticeStaysWhileChanging) s.notice.reset();
  _publish();
  auto auth = _o.state->auth();
  auto change = awaited::failure(_o.rules.change(*auth, in));
  const auto failure = co_await std::move(change);
  if (!_page.shown()) co_return;
  if (failure) {
    s.submitting = false;
    s.error = credential_form::mapChangeFailure(failure, _o.rules.screen);
    _publish();
    co_return;
  }
  // submitting stays true here, so the button cannot start a second change before the page closes.
  _o.messenger->show(UiText::of(_o.rules.changed), TransientMessage::Tone::success);
  _o.navigator->pop();
}

void CredentialChangeController::_publish() {
  auto& s = _page.s;
  if (_o.rules.showsAddress) {
    const auto& profile = _o.state->auth()->state().get().profile();
    s.currentEmail = profile ? profile->email : std::string();
  }
  s.countdown = _countdown.seconds();
  s.canSubmit = _o.rules.changeReady(_in) && !s.submitting;
  // Reads the countdown copied just above: at 12 the button stays off, at 0 it is on if the inputs
  // are ready and no code is being sent.
  s.canSendCode = _o.rules.codeReady(_in) && s.countdown == 0 && !s.sendingCode;
  _page.publish();
}

}  // namespace talpex
