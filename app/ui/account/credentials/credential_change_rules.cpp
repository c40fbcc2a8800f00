/*
 * Builds two sets of callbacks that the controller calls without knowing which page it serves. The
 * callbacks capture nothing and trim on each call where needed, so the stored inputs remain as
 * typed. A refusal is a returned text, while a failed request throws out of the coroutine that
 * awaited it.
 */
#include "app/ui/account/credentials/credential_change_rules.h"

#include <utility>

#include "app/core/runtime/utf_text.h"

namespace talpex::credential_change_rules {

namespace {

std::string trimmed(const std::string& text) { return utf_text::trimUnicode(text); }

}  // namespace

CredentialChangeRules email() {
  CredentialChangeRules r;
  r.codeReady = [](const CredentialInputs& in) { return !trimmed(in.newEmail).empty(); };
  r.changeReady = [](const CredentialInputs& in) { return !trimmed(in.newEmail).empty() && !trimmed(in.code).empty(); };
  r.refuseCode = [](const CredentialInputs& in) -> std::optional<UiText> {
    if (credential_form::emailOk(trimmed(in.newEmail))) return std::nullopt;
    return UiText::of("errorInvalidEmail");
  };
  // The address is not checked again at the change: it is what the field holds then.
  r.refuseChange = [](const CredentialInputs&) -> std::optional<UiText> { return std::nullopt; };
  // The inputs come by value, so the coroutine owns its copy for as long as the request is
  // suspended.
  r.sendCode = [](AuthNotifier& auth, CredentialInputs in) -> Task<void> {
    auto send = auth.sendChangeEmailCode(trimmed(in.newEmail));
    co_await std::move(send);
  };
  r.change = [](AuthNotifier& auth, CredentialInputs in) -> Task<void> {
    auto change = auth.changeEmail(trimmed(in.newEmail), trimmed(in.code));
    co_await std::move(change);
  };
  r.codeSent = [](const CredentialInputs& in) { return UiText::of("codeSentTo", {{"address", trimmed(in.newEmail)}}); };
  r.changed = "successEmailChanged";
  r.screen = credential_form::Screen::email;
  r.noticeStaysWhileChanging = true;
  r.showsAddress = true;
  return r;
}

CredentialChangeRules password() {
  // Two flags keep their default of false: the notice is cleared when the change starts, and no
  // sign-in listener is set up.
  CredentialChangeRules r;
  r.codeReady = [](const CredentialInputs&) { return true; };
  // White space counts as typed: the passwords are sent as they stand.
  r.changeReady = [](const CredentialInputs& in) {
    // Only asks that something is typed; length and match are left to refuseChange, which answers
    // with a text.
    return !in.current.empty() && !in.next.empty() && !in.confirm.empty() && !in.code.empty();
  };
  r.refuseCode = [](const CredentialInputs&) -> std::optional<UiText> { return std::nullopt; };
  r.refuseChange = [](const CredentialInputs& in) {
    return credential_form::passwordCheck(in.current, in.next, in.confirm);
  };
  r.sendCode = [](AuthNotifier& auth, CredentialInputs) -> Task<void> {
    auto send = auth.sendChangePasswordCode();
    co_await std::move(send);
  };
  // The passwords as typed: a trimmed one could never be signed in with.
  r.change = [](AuthNotifier& auth, CredentialInputs in) -> Task<void> {
    // Moves out of this call's own copy; the controller keeps its inputs for another try.
    auto change = auth.changePassword(std::move(in.current), std::move(in.next), trimmed(in.code));
    co_await std::move(change);
  };
  r.codeSent = [](const CredentialInputs&) { return UiText::of("codeSentToEmail5Min"); };
  r.changed = "successPasswordChanged";
  r.screen = credential_form::Screen::password;
  return r;
}

}  // namespace talpex::credential_change_rules
