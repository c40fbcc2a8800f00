#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/observable.h"
#include "app/features/providers/state_container.h"
#include "app/l10n/ui_text.h"
#include "app/ui/account/credentials/code_countdown.h"
#include "app/ui/shell/root_messenger.h"
#include "app/ui/shell/root_navigator.h"

namespace talpex {

struct ChangeEmailSnapshot {
  std::string currentEmail;  // the profile's address; empty while none is known
  std::string newEmail;      // as typed
  std::string code;          // as typed
  bool submitting = false;
  bool sendingCode = false;
  int countdown = 0;  // seconds before another code may be asked for
  bool canSubmit = false;
  bool canSendCode = false;
  std::optional<UiText> error;
  std::optional<UiText> notice;  // shown only while there is no error

  bool operator==(const ChangeEmailSnapshot&) const = default;
};

// The e-mail change page's engine side: a code to the new address, then the
// change with that code; on success a green message and the page closes.
// The inputs are two-way: the page sends every edit. Engine loop; create() it.
class ChangeEmailController : public std::enable_shared_from_this<ChangeEmailController> {
 public:
  enum class Field { newEmail, code };

  struct Options {
    // Each must outlive the controller.
    StateContainer* state = nullptr;
    RootNavigator* navigator = nullptr;
    RootMessenger* messenger = nullptr;
  };

  static std::shared_ptr<ChangeEmailController> create(Options options);

  const Observable<ChangeEmailSnapshot>& snapshot() const { return _snapshot; }
  void detach();

  void edit(Field field, std::string text);
  void sendCode();
  void submit();

  // What sendCode() and submit() start.
  Task<void> performSendCode();
  Task<void> performSubmit();

 private:
  explicit ChangeEmailController(Options options);

  void _publish();

  Options _o;
  Observable<ChangeEmailSnapshot> _snapshot;
  ChangeEmailSnapshot _s;
  CodeCountdown _countdown;
  ListenHandle _authListener;
  bool _shown = true;
};

}  // namespace talpex
