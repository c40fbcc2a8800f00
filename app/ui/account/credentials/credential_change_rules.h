#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/core/runtime/asio.h"
#include "app/features/auth/state/auth_provider.h"
#include "app/l10n/ui_text.h"
#include "app/ui/account/credentials/credential_form.h"

namespace talpex {

// What a credential page holds as typed; each page's rules read their own.
struct CredentialInputs {
  std::string newEmail;
  std::string current;
  std::string next;
  std::string confirm;
  std::string code;
};

// One credential change as data: what its two buttons need typed, the
// checks before each request, the requests themselves and the texts after
// them. The e-mail and password pages are two such rules over one
// controller (CredentialChangeController).
struct CredentialChangeRules {
  using Check = std::function<std::optional<UiText>(const CredentialInputs&)>;
  using Request = std::function<Task<void>(AuthNotifier&, CredentialInputs)>;

  // What the inputs must hold for each button (the requests' own states
  // and the countdown aside); a request is asked for only then.
  std::function<bool(const CredentialInputs&)> codeReady;
  std::function<bool(const CredentialInputs&)> changeReady;
  // A refusal before a request goes; none lets it go.
  Check refuseCode;
  Check refuseChange;
  Request sendCode;
  Request change;
  // The notice once a code went.
  std::function<UiText(const CredentialInputs&)> codeSent;
  // The green message after the change.
  const char* changed = "";
  credential_form::Screen screen = credential_form::Screen::email;
  // The e-mail page keeps its notice while the change runs.
  bool noticeStaysWhileChanging = false;
  // The page shows the profile's address, which follows the sign-in state.
  bool showsAddress = false;
};

namespace credential_change_rules {

// A code to the new address (trimmed, checked against the address
// pattern), then the change with the new address and the trimmed code.
CredentialChangeRules email();
// A code to the account's address, then the change with the passwords as
// typed (the sign-in page sends them so) and the trimmed code.
CredentialChangeRules password();

}  // namespace credential_change_rules
}  // namespace talpex
