#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/api/http/http_error.h"
#include "app/core/runtime/asio.h"
#include "app/core/runtime/observable.h"
#include "app/ui/frame/page_state.h"
#include "app/core/runtime/tick_timer.h"
#include "app/core/utils/debug_console.h"
#include "app/core/utils/preferences.h"
#include "app/features/auth/state/auth_provider.h"
#include "app/features/providers/state_container.h"
#include "app/features/update/data/app_version.h"
#include "app/l10n/ui_text.h"
#include "app/ui/frame/site_pages.h"
#include "app/ui/shell/root_navigator.h"
#include "app/ui/update/update_offer.h"
#include "app/ui/update/update_services.h"

namespace talpex {

// What the sign-in page shows. The two fields are two-way: the page sends
// every edit with the fill revision it has seen, and the credential fill
// raises the revision, so text typed before the fill is replaced by it.
struct LoginSnapshot {
  std::string email;
  std::string password;  // exactly as typed
  std::uint64_t fillRevision = 0;
  bool rememberMe = true;
  bool autoLogin = false;
  bool busy = false;
  std::optional<UiText> toast;
  // The version the update dialog offers; none hides the dialog.
  std::optional<AppVersion> pendingUpdate;
  // The dialog's own state, while it shows.
  UpdateDialogSnapshot updateDialog;
  // The device-limit card's message; none hides the card.
  std::optional<UiText> deviceLimitMessage;

  bool operator==(const LoginSnapshot&) const = default;
};

// What of each snapshot crosses to the page. The page holds what it typed,
// so the typed fields cross only with a fill (a new fillRevision) and are
// empty otherwise; a snapshot that changes nothing else for the page (a
// keystroke) does not cross at all. Engine loop; copies share their record.
class LoginPageProjection {
 public:
  std::optional<LoginSnapshot> operator()(const LoginSnapshot& next) const;

 private:
  // The last crossed, without the typed fields.
  std::shared_ptr<std::optional<LoginSnapshot>> _last = std::make_shared<std::optional<LoginSnapshot>>();
};

// The sign-in page's engine side: the form, the sign-in attempt with its
// failure texts, the remembered credentials and the automatic sign-in, and
// the update check the page makes when it opens. It changes the sign-in
// state only through AuthNotifier::login. Engine loop; create() it, since
// the work it starts holds it.
class LoginController : public std::enable_shared_from_this<LoginController> {
 public:
  static constexpr auto kToastFor = std::chrono::seconds(3);
  static constexpr auto kUpdateCheckLimit = std::chrono::seconds(6);
  static constexpr const char* kSavedEmailKey = "saved_email";
  static constexpr const char* kRememberMeKey = "remember_me";
  static constexpr const char* kAutoLoginKey = AuthNotifier::autoLoginKey;
  static constexpr const char* kSavedPasswordKey = "saved_password";  // in the credential store
  static constexpr const char* kRegisterPath = "/register";
  static constexpr const char* kForgotPasswordPath = "/forgot-password";

  struct Options {
    // Each must outlive the controller.
    StateContainer* state = nullptr;
    RootNavigator* navigator = nullptr;
    std::shared_ptr<SitePages> site;
    // Empty: the state container's store.
    std::function<std::shared_ptr<Preferences>()> preferences;
    DebugConsole console;
    // The page's message (a removed device), shown as the toast once the
    // page has drawn its first frame; empty: none.
    std::string message;
    // The update dialog's services; null: UpdateServices::forProcess.
    std::shared_ptr<UpdateServices> updates;
  };

  static std::shared_ptr<LoginController> create(Options options);
  ~LoginController();

  const Observable<LoginSnapshot>& snapshot() const { return _page.snapshot(); }

  // The page has drawn its first frame: the message, then the opening work
  // (edge warm-up, update check, remembered credentials). Once.
  void firstFrame();
  // The page is gone: timers end, and nothing that arrives later changes
  // the page; preference writes after a successful sign-in still finish.
  void detach();

  // An edit carrying a revision older than the last fill is dropped.
  void editEmail(std::string text, std::uint64_t revision);
  void editPassword(std::string text, std::uint64_t revision);
  void setRememberMe(bool on);
  void setAutoLogin(bool on);
  // The sign-in button.
  void signIn();
  void dismissDeviceLimit();
  // The update card's not-now: the version stays quiet for 24 h. The
  // automatic sign-in stays off all the same.
  void updateLater();
  // The update dialog's primary button.
  void updateNow();
  void openRegister();
  void openForgotPassword();

 private:
  explicit LoginController(Options options);

  Task<void> _initLoginScreen();
  Task<void> _checkUpdate();
  Task<void> _loadSavedCredentials();
  Task<void> _handleLogin();
  void _showLoginFailure(const std::exception_ptr& failure);
  static UiText _deviceLimitMessage(const HttpError& error);
  void _showError(UiText text);
  Task<void> _storeCredentials(std::string email, std::string password);
  Task<void> _savePassword(std::string password);
  void _navigateToHome();
  void _openPage(const char* path);
  std::shared_ptr<Preferences> _preferences() const;
  void _publish();
  void _say(const std::string& line) const { debug_console::say(_o.console, line); }

  Options _o;
  PageState<LoginSnapshot> _page;
  std::vector<std::unique_ptr<TickTimer>> _toastTimers;
  bool _opened = false;
  bool _updateShown = false;
  UpdateOffer _offer;
};

}  // namespace talpex
