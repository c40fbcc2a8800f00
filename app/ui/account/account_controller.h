#pragma once

#include <memory>
#include <string>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/observable.h"
#include "app/ui/frame/page_state.h"
#include "app/core/utils/debug_console.h"
#include "app/features/providers/state_container.h"
#include "app/platform/url_launcher.h"
#include "app/ui/shell/root_navigator.h"

namespace talpex {

// What the account hub shows.
struct AccountSnapshot {
  static constexpr const char* kNoAddress = "--";

  std::string email = kNoAddress;  // the profile's address, "--" while none is known

  bool operator==(const AccountSnapshot&) const = default;
};

// The account hub's engine side: the signed-in address, which follows the
// sign-in state, and the four entries (renewal on the site, the account
// settings, the referral programme, about). Engine loop; create() it.
class AccountController : public std::enable_shared_from_this<AccountController> {
 public:
  struct Options {
    // Each must outlive the controller.
    StateContainer* state = nullptr;
    RootNavigator* navigator = nullptr;
    UrlLauncher* urls = nullptr;
    std::string siteUrl;  // the site's base address; empty: the build setting
    DebugConsole console;
  };

  static std::shared_ptr<AccountController> create(Options options);

  const Observable<AccountSnapshot>& snapshot() const { return _page.snapshot(); }

  // The page has drawn its first frame: the profile is asked for when none
  // is known (not awaited), then the subscription is reloaded with the
  // previous value kept on show. Once.
  void firstFrame();
  void detach();

  // Opens the pricing page through the single sign-on hand-off.
  void renew();
  void openAccountSettings();
  void openReferral();
  void openAbout();

  // The renewal itself (renew() starts it): a failed hand-off is the debug
  // line "SSO token error: ..." and the page opens directly.
  Task<void> openPricing();

 private:
  explicit AccountController(Options options);

  Task<void> _loadOnFirstFrame();
  void _onAuth(const AuthState& state);
  void _push(const char* page);

  Options _o;
  PageState<AccountSnapshot> _page;
  ListenHandle _authListener;
  bool _opened = false;
};

}  // namespace talpex
