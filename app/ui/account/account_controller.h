#pragma once

#include <memory>
#include <string>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/observable.h"
#include "app/ui/frame/page_state.h"
#include "app/ui/shell/screen_parts.h"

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
  // Takes the state container, the navigator, the URL launcher, the site's
  // address and the console of the screens' parts.
  static std::shared_ptr<AccountController> create(ScreenParts parts);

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
  explicit AccountController(ScreenParts parts);

  Task<void> _loadOnFirstFrame();
  void _onAuth(const AuthState& state);
  void _push(const char* page);

  ScreenParts _o;
  PageState<AccountSnapshot> _page;
  ListenHandle _authListener;
  bool _opened = false;
};

}  // namespace talpex
