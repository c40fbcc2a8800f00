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

struct ChangePasswordSnapshot {
  // As typed.
  std::string current;
  std::string next;
  std::string confirm;
  std::string code;
  bool submitting = false;
  bool sendingCode = false;
  int countdown = 0;
  bool canSubmit = false;    // every input holds something (white space counts)
  bool canSendCode = false;  // whatever the inputs hold
  std::optional<UiText> error;
  std::optional<UiText> notice;  // shown only while there is no error

  bool operator==(const ChangePasswordSnapshot&) const = default;
};

// The password change page's engine side: a code to the account's address,
// then the change with it; on success a green message and the page closes.
// The passwords are checked and sent exactly as typed (the sign-in page
// sends them so); only the code is trimmed. Engine loop; create() it.
class ChangePasswordController : public std::enable_shared_from_this<ChangePasswordController> {
 public:
  enum class Field { current, next, confirm, code };

  struct Options {
    // Each must outlive the controller.
    StateContainer* state = nullptr;
    RootNavigator* navigator = nullptr;
    RootMessenger* messenger = nullptr;
  };

  static std::shared_ptr<ChangePasswordController> create(Options options);

  const Observable<ChangePasswordSnapshot>& snapshot() const { return _snapshot; }
  void detach();

  void edit(Field field, std::string text);
  void sendCode();
  void submit();

  // What sendCode() and submit() start.
  Task<void> performSendCode();
  Task<void> performSubmit();

 private:
  explicit ChangePasswordController(Options options);

  std::string& _field(Field field);
  void _publish();

  Options _o;
  Observable<ChangePasswordSnapshot> _snapshot;
  ChangePasswordSnapshot _s;
  CodeCountdown _countdown;
  bool _shown = true;
};

}  // namespace talpex
