#pragma once

#include <cstdint>
#include <map>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/gui_outlet.h"
#include "app/core/runtime/one_shot_waiter.h"

namespace talpex {

// What the application navigator is asked to do. The GUI's page stack
// carries it out without a transition; pages are named, with plain-text
// arguments (the sign-in page's "message").
struct Navigation {
  enum class Kind {
    push,        // a page over the current one
    replaceTop,  // the current page replaced
    replaceAll,  // every page removed, then this one: no way back remains
    pop,         // the page whose id is `page` closed with any above it; empty: the current page
  };
  using Args = std::map<std::string, std::string>;

  Kind kind = Kind::push;
  std::string page;
  Args args{};
  // Not 0: the engine waits for this page to close, and the GUI reports its
  // end with the number (RootNavigator::pageClosed).
  std::uint64_t ticket = 0;

  bool operator==(const Navigation&) const = default;
};

// The application's navigator, reached from the engine (the shell's
// device-revoked road, the screens' controllers). It exists once the GUI's
// root has attached its page stack. Engine loop only.
class RootNavigator {
 public:
  // The page names the GUI knows (app/ui/qml/shell/MyApp.qml maps each to its page).
  struct Pages {
    static constexpr const char* gate = "gate";  // the sign-in gate: the application's home
    static constexpr const char* login = "login";
    static constexpr const char* home = "home";
    static constexpr const char* settings = "settings";
    static constexpr const char* generalSettings = "generalSettings";
    static constexpr const char* language = "language";
    static constexpr const char* siteFilter = "siteFilter";
    static constexpr const char* about = "about";
    static constexpr const char* version = "version";
    static constexpr const char* account = "account";
    static constexpr const char* accountSettings = "accountSettings";
    static constexpr const char* devices = "devices";
    static constexpr const char* changeEmail = "changeEmail";
    static constexpr const char* changePassword = "changePassword";
    static constexpr const char* feedback = "feedback";
    static constexpr const char* feedbackDetail = "feedbackDetail";  // args "uuid", "subject"
    static constexpr const char* referral = "referral";
  };
  static constexpr const char* kMessageArg = "message";
  // The argument the GUI's page stack adds to every page it opens: the
  // page's id there, by which a page that closes itself asks for its pop.
  static constexpr const char* kPageIdArg = "pageId";

  void attach(snapshot_bridge::Post toGui, GuiOutlet<Navigation>::Sink sink) {
    _out.attach(std::move(toGui), std::move(sink));
  }
  // No page can report its end any more: every wait for one ends.
  void detach();
  bool exists() const { return _out.attached(); }

  void push(std::string page, Navigation::Args args = {});
  // Pushes the page and completes once the GUI reports it closed (popped or
  // replaced); at once while no GUI is attached. The caller tests whether
  // it is still shown after the wait.
  Task<void> pushAndWait(std::string page, Navigation::Args args = {});
  // The GUI's report that the page pushed with `ticket` has gone.
  void pageClosed(std::uint64_t ticket);
  void replaceTop(std::string page, Navigation::Args args = {});
  void replaceAll(std::string page, Navigation::Args args = {});
  // Closes the current page, back to the one beneath (never the last page).
  void pop();
  // Closes the page with this id (and any page over it); nothing when it
  // has already gone, so a page closed by its back button meanwhile takes
  // no other page with it.
  void pop(std::string pageId);
  // The sign-in page alone, showing `message` (none when empty).
  void replaceAllWithLogin(const std::string& message = {});
  // Runs `hook` before each replaceAllWithLogin (the window's dialogs close).
  void beforeSignInPage(std::function<void()> hook) { _beforeSignIn.push_back(std::move(hook)); }

 private:
  GuiOutlet<Navigation> _out;
  std::uint64_t _lastTicket = 0;
  std::map<std::uint64_t, std::shared_ptr<OneShotWaiter>> _waiting;
  std::vector<std::function<void()>> _beforeSignIn;
};

}  // namespace talpex
