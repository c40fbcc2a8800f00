#pragma once

#include <memory>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/observable.h"
#include "app/ui/frame/page_state.h"
#include "app/core/utils/debug_console.h"
#include "app/ui/shell/root_navigator.h"
#include "app/ui/shell/sign_out_road.h"

namespace talpex {

// What the account settings page shows beyond its entries.
struct AccountSettingsSnapshot {
  bool logoutConfirm = false;  // the sign-out confirmation is up

  bool operator==(const AccountSettingsSnapshot&) const = default;
};

// The account settings page's engine side: the entries to the credential
// pages and the device list, and the sign-out after a confirmation. The
// sign-out is the shell's road (sign_out_road::run), the same steps as a
// removed device, then the sign-in page alone. Engine loop; create() it.
class AccountSettingsController : public std::enable_shared_from_this<AccountSettingsController> {
 public:
  static constexpr const char* kStopFailurePrefix = "Error stopping VPN during logout: ";

  struct Options {
    Executor executor;
    RootNavigator* navigator = nullptr;  // must outlive the controller
    SignOutSteps steps;
    DebugConsole console;
  };

  static std::shared_ptr<AccountSettingsController> create(Options options);

  const Observable<AccountSettingsSnapshot>& snapshot() const { return _page.snapshot(); }
  void detach() { _page.hide(); }

  void openChangePassword();
  void openChangeEmail();
  void openDevices();
  // The sign-out entry: the confirmation.
  void logout();
  void cancelLogout();
  // The confirmation's exit: the sign-out road; the card stays up until the
  // sign-in page replaces the page. A second press while it runs does nothing.
  void confirmLogout();

  // What confirmLogout starts.
  Task<void> performLogout();

 private:
  explicit AccountSettingsController(Options options) : _o(std::move(options)) {}

  void _push(const char* page);
  void _setConfirm(bool on);

  Options _o;
  PageState<AccountSettingsSnapshot> _page;
  bool _signingOut = false;
};

}  // namespace talpex
