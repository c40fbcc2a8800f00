#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/observable.h"
#include "app/features/providers/state_container.h"
#include "app/l10n/ui_text.h"
#include "app/ui/account/credentials/code_countdown.h"
#include "app/ui/account/credentials/credential_change_rules.h"
#include "app/ui/frame/page_state.h"
#include "app/ui/shell/root_messenger.h"
#include "app/ui/shell/root_navigator.h"

namespace talpex {

// What a credential page shows (the fields are the page's own).
struct CredentialChangeSnapshot {
  std::string currentEmail;  // the profile's address where the page shows it; empty while none is known
  bool submitting = false;
  bool sendingCode = false;
  int countdown = 0;  // seconds before another code may be asked for
  bool canSubmit = false;
  bool canSendCode = false;
  std::optional<UiText> error;
  std::optional<UiText> notice;  // shown only while there is no error

  bool operator==(const CredentialChangeSnapshot&) const = default;
};

// The e-mail and password change pages' engine side, after their rules: a
// verification code (then a 60-s countdown), then the change with it; on
// success a green message and the page closes. The page sends every edit.
// Engine loop; create() it.
class CredentialChangeController : public std::enable_shared_from_this<CredentialChangeController> {
 public:
  enum class Field { newEmail, current, next, confirm, code };

  struct Options {
    // Each must outlive the controller.
    StateContainer* state = nullptr;
    RootNavigator* navigator = nullptr;
    RootMessenger* messenger = nullptr;
    CredentialChangeRules rules;
  };

  static std::shared_ptr<CredentialChangeController> create(Options options);

  const Observable<CredentialChangeSnapshot>& snapshot() const { return _page.snapshot(); }
  void detach();

  void edit(Field field, std::string text);
  void sendCode();
  void submit();

  // What sendCode() and submit() start.
  Task<void> performSendCode();
  Task<void> performSubmit();

 private:
  explicit CredentialChangeController(Options options);

  std::string& _input(Field field);
  void _publish();

  Options _o;
  CredentialInputs _in;
  PageState<CredentialChangeSnapshot> _page;
  CodeCountdown _countdown;
  ListenHandle _authListener;
};

}  // namespace talpex
