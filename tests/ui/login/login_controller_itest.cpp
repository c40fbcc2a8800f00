// The sign-in page's controller over the real state container: the real
// backend client against FakeBackend, the real sign-in holder, credential
// store and preferences in a temp folder, all on the virtual clock. The
// navigator's requests and the site's addresses are recorded.
#include "app/ui/login/login_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/core/utils/credential_storage.h"
#include "app/core/utils/preferences_facility.h"
#include "app/features/update/data/update_prompt_policy.h"
#include "app/platform/linux/linux_data_protection.h"
#include "testing/failing_preferences.h"
#include "testing/fake_url_launcher.h"
#include "testing/state_fixture.h"
#include "testing/temp_dir.h"

namespace talpex {
namespace login_controller_itest {
namespace {

using namespace std::chrono_literals;
using Backend = testkit::FakeBackend;

constexpr const char* kAnn = "ann@example.com";
// The blanks at both ends and in the middle make trimming visible: a password cut to "pa ss" on
// its way to the backend or the store would no longer equal this constant.
constexpr const char* kAnnPassword = "  pa ss  ";
constexpr const char* kBob = "bob@example.com";
constexpr const char* kBobPassword = "bob-secret";

// Seals like the real protection but refuses to seal anything new: the
// credential store can be read, never written.
class SealingRefused final : public DataProtection {
 public:
  explicit SealingRefused(std::shared_ptr<const DataProtection> real) : _real(std::move(real)) {}
  // Throwing here makes a write fail before anything new is sealed, while unprotect still passes
  // to the wrapped protection, so secrets sealed earlier under the same key stay readable.
  std::string protect(std::string_view) const override { throw Error("the key ring is locked"); }
  std::string unprotect(std::string_view sealed) const override { return _real->unprotect(sealed); }

 private:
  std::shared_ptr<const DataProtection> _real;
};

// Builds one controller per open() over the shared state container. A test opens the page, reports
// its first frame, which starts the opening work (version check, fill, perhaps an automatic
// sign-in), and then drives it through the same calls the page makes. Results are read from the
// snapshot, the recorded navigations and console lines, and the stores.
class LoginControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The policy is static state shared by the whole process, so it is pointed at this fixture's
    // virtual clock here and must be put back in TearDown. The preferences are looked up when the
    // lambda is called, not now.
    UpdatePromptPolicy::configure(sf.clock(), [] { return preferences_facility::instance(); });
    // Jobs run at once in the caller, so a navigation is already in the list when the request for
    // it returns.
    navigator.attach([](std::function<void()> job) { job(); },
                     [this](const Navigation& n) { navigations.push_back(n); });
    sf.backend().addAccount(kAnn, kAnnPassword, "user-ann");
    sf.backend().addAccount(kBob, kBobPassword, "user-bob");
    // Neither the id nor the address belongs to Ann or Bob, so a saved_email taken from this
    // profile instead of from the form would fail the comparisons with kAnn.
    sf.backend().route("GET", "/me", [](const Backend::Request&, const Backend::Params&) {
      return Backend::envelope(200, "ok", Json{{"id", "7"}, {"email", "someone@example.com"}});
    });
  }
  void TearDown() override {
    // Detached first, so work that is still pending finishes in settle() without a live page, and
    // the policy's defaults come back only after that work has had its turn. The check covers a
    // test that fails before it opens a page.
    if (controller) controller->detach();
    sf.settle();
    UpdatePromptPolicy::restoreDefaults();
  }

  // Creates the page without reporting its first frame, so a test can look at the state before the
  // opening work or queue replies for it. Calling it again replaces the controller and the
  // listener, but the navigations, console lines and seen snapshots pile up across calls; tables
  // that need a fresh list clear it themselves.
  LoginController& open(std::string message = {}, std::function<std::shared_ptr<Preferences>()> preferences = {}) {
    LoginController::Options o;
    o.state = &sf.container();
    o.navigator = &navigator;
    o.site = std::make_shared<SitePages>(launcher, "https://site.example");
    o.preferences = std::move(preferences);
    o.console = [this](const std::string& line) { console.push_back(line); };
    o.message = std::move(message);
    controller = LoginController::create(std::move(o));
    listening = controller->snapshot().listen(
        [this](const LoginSnapshot&, const LoginSnapshot& next) { seen.push_back(next); });
    return *controller;
  }
  // Opened, with its first frame drawn and its opening work done.
  LoginController& openAndSettle(std::string message = {}) {
    open(std::move(message)).firstFrame();
    sf.settle();
    return *controller;
  }
  const LoginSnapshot& now() const { return controller->snapshot().get(); }

  // Types into the fields as the page does, with the revision it has seen.
  void type(const std::string& email, const std::string& password) {
    // The revision is read anew for each edit, so both edits count as made after the latest fill.
    // An edit that carries an older revision is dropped.
    controller->editEmail(email, now().fillRevision);
    controller->editPassword(password, now().fillRevision);
  }
  // Signs in and waits until the attempt has ended.
  void signIn() {
    controller->signIn();
    // A form refused on the spot is never busy for long, so this wait also ends for attempts that
    // send nothing. The assertion returns from this helper only; the calling test goes on after a
    // timeout.
    ASSERT_TRUE(sf.waitUntil([&] { return !now().busy; }));
    sf.settle();
  }
  bool wentHome() const {
    // The whole list is compared, so a second navigation, even another one to home, makes this
    // false.
    return navigations == std::vector<Navigation>{{Navigation::Kind::replaceTop, RootNavigator::Pages::home, {}}};
  }

  std::shared_ptr<Preferences> prefs() { return sf.container().preferences(); }
  // Puts the stores in the state a past sign-in leaves. The password goes to the credential store
  // and the other three values to the preferences, so a test can damage one without touching the
  // other.
  void remember(const std::string& email, const std::string& password, bool autoLogin, bool rememberMe = true) {
    sf.run(prefs()->setString(LoginController::kSavedEmailKey, email));
    sf.run(prefs()->setBool(LoginController::kAutoLoginKey, autoLogin));
    sf.run(prefs()->setBool(LoginController::kRememberMeKey, rememberMe));
    sf.run(CredentialStorage::write(LoginController::kSavedPasswordKey, password));
  }
  // The key is spelled out here, while remember() uses the controller's constant. If the
  // constant's value changed, passwords stored by earlier runs would be lost, and the tests would
  // fail here.
  std::optional<std::string> savedPassword() { return sf.run(CredentialStorage::read("saved_password")); }
  int loginPosts() { return sf.backend().count("POST", "/login"); }
  bool requested(const std::string& path) {
    const auto all = sf.backend().requests();
    return std::any_of(all.begin(), all.end(), [&](const auto& r) { return r.path == path; });
  }
  // Gives the first POST /login in the record, or a null Json when there is none. The tests that
  // read it check that loginPosts() is 1 beforehand, so first and latest are the same request.
  Json lastLoginBody() {
    for (const auto& r : sf.backend().requests()) {
      if (r.method == "POST" && r.path == "/login") return r.json();
    }
    return nullptr;
  }
  // The version answer: a release newer than any build.
  void offerUpdate(bool forced = false) {
    // The flag is captured by value because the handler is called long after offerUpdate() has
    // returned. A route keeps answering, so the offer stands until the test ends.
    sf.backend().route("GET", "/version", [forced](const Backend::Request&, const Backend::Params&) {
      return Backend::envelope(
          200, "ok", Json{{"version", "99.0.0"}, {"forceUpdate", forced}, {"downloadUrl", "https://dl.example/t.run"}});
    });
  }
  bool said(const std::string& piece) const {
    for (const auto& line : console) {
      if (line.find(piece) != std::string::npos) return true;
    }
    return false;
  }

  // Members are destroyed in reverse order, so the fixture's hold on the controller ends before
  // the navigator and the state container go, whose bare addresses open() handed to it.
  testkit::StateFixture sf;
  testkit::FakeUrlLauncher launcher;
  RootNavigator navigator;
  std::vector<Navigation> navigations;
  std::vector<std::string> console;
  std::shared_ptr<LoginController> controller;
  std::vector<LoginSnapshot> seen;
  // Declared last and so destroyed first, ahead of the list its callback appends to.
  ListenHandle listening;
};

TEST_F(LoginControllerTest, TheAddressIsTrimmedAndCheckedFromItsStartAndThePasswordSentAsTyped) {
  struct Case {
    const char* typed;
    std::optional<std::string> sent;  // none: refused with errorInvalidEmail, nothing sent
  };
  const Case cases[] = {
      {"  ann@example.com \t", "ann@example.com"},
      {"ann@example.com and more", "ann@example.com and more"},
      {"ann@example", std::nullopt},
      {"ann@example.c", std::nullopt},
      {"ann@example.c9", std::nullopt},
  };
  openAndSettle();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // Clearing the record makes the counts below belong to this row alone.
    sf.backend().clearRequests();
    type(c.typed, kAnnPassword);
    signIn();
    if (!c.sent) {
      EXPECT_EQ(now().toast, UiText::of("errorInvalidEmail"));
      EXPECT_EQ(loginPosts(), 0);
      continue;
    }
    ASSERT_EQ(loginPosts(), 1);
    EXPECT_EQ(lastLoginBody()["email"], *c.sent);
    EXPECT_EQ(lastLoginBody()["password"], kAnnPassword);
  }
  // The first row signed in: the trimmed address is remembered, the password as typed.
  EXPECT_EQ(prefs()->getString("saved_email"), "ann@example.com");
  EXPECT_EQ(savedPassword(), kAnnPassword);
}

TEST_F(LoginControllerTest, EmptyFieldsAreRefusedButAPasswordOfBlanksIsNotEmpty) {
  openAndSettle();
  // Three blanks trim to an empty address and are refused. The same three blanks as a password,
  // further down, are not trimmed and reach the backend.
  type("   ", kAnnPassword);
  signIn();
  EXPECT_EQ(now().toast, UiText::of("errorEnterEmailPassword"));
  type(kAnn, "");
  signIn();
  EXPECT_EQ(now().toast, UiText::of("errorEnterEmailPassword"));
  EXPECT_EQ(loginPosts(), 0);
  type(kAnn, "   ");
  signIn();
  ASSERT_EQ(loginPosts(), 1);
  EXPECT_EQ(lastLoginBody()["password"], "   ");
  // The fake's refusal carries a code of its own and a message.
  EXPECT_EQ(now().toast, UiText::verbatim("Invalid e-mail or password"));
}

TEST_F(LoginControllerTest, AFailedSignInShowsItsTextStoresNothingAndEnablesTheButtonAgain) {
  // The body is joined as text so that the data member can have any shape or be left out. The
  // argument must bring its own leading comma: passing , "data": {"deviceLimit": 3} gives an
  // object that ends in "message": "m", "data": {"deviceLimit": 3}}.
  const auto limitBody = [](const char* data) {
    return Backend::raw(
        403, "application/json",
        std::string(R"({"code": 403, "errorCode": "DEVICE_LIMIT_EXCEEDED", "message": "m")") + data + "}");
  };
  struct Case {
    const char* name;
    Backend::Reply reply;
    std::optional<UiText> toast;
    std::optional<UiText> deviceLimit;
  };
  // A refusal for the device limit fills deviceLimitMessage and leaves the toast empty; the other
  // failures do the reverse. The number is named only when it is above zero after truncation, so
  // 2.9 is told as 2, while 0, -1, the text "3" and a missing data member fall back to the text
  // without a number.
  const Case cases[] = {
      {"known code", Backend::error(401, "LOGIN_PASSWORD_INCORRECT", "wrong"), UiText::of("errorPasswordIncorrect"),
       std::nullopt},
      {"unknown code with a message", Backend::error(401, "SOMETHING_NEW", "Try later"), UiText::verbatim("Try later"),
       std::nullopt},
      {"neither", Backend::raw(400, "application/json", R"({"code": 400})"), UiText::of("errorEmailOrPassword"),
       std::nullopt},
      {"limit 3", limitBody(R"(, "data": {"deviceLimit": 3})"), std::nullopt,
       UiText::of("deviceLimitExceededN", {{"limit", std::int64_t{3}}})},
      {"limit 2.9", limitBody(R"(, "data": {"deviceLimit": 2.9})"), std::nullopt,
       UiText::of("deviceLimitExceededN", {{"limit", std::int64_t{2}}})},
      {"limit 0", limitBody(R"(, "data": {"deviceLimit": 0})"), std::nullopt, UiText::of("errorDeviceLimit")},
      {"limit -1", limitBody(R"(, "data": {"deviceLimit": -1})"), std::nullopt, UiText::of("errorDeviceLimit")},
      {"limit as text", limitBody(R"(, "data": {"deviceLimit": "3"})"), std::nullopt, UiText::of("errorDeviceLimit")},
      {"no data", limitBody(""), std::nullopt, UiText::of("errorDeviceLimit")},
      {"envelope error under 200", Backend::envelope(500, "Internal error"), UiText::of("errorNetworkConnection"),
       std::nullopt},
      {"connection reset", Backend::Reply{}.resetAfterRequest(), UiText::of("errorNetworkConnection"), std::nullopt},
  };
  openAndSettle();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The device limit message has no timer and stays until dismissed, so one left by the row
    // before would spoil a row that expects none.
    controller->dismissDeviceLimit();
    sf.backend().queue("POST", "/login", c.reply);
    type(kAnn, kAnnPassword);
    signIn();
    EXPECT_EQ(loginPosts() > 0, true);
    EXPECT_EQ(now().toast, c.toast);
    EXPECT_EQ(now().deviceLimitMessage, c.deviceLimit);
    EXPECT_FALSE(now().busy);
    // The form keeps its contents.
    EXPECT_EQ(now().email, kAnn);
    EXPECT_EQ(now().password, kAnnPassword);
    // Lets this row's toast run out. Otherwise it would still be up in the next row, and its timer
    // could clear an equal text shown there.
    sf.advance(LoginController::kToastFor);
  }
  EXPECT_TRUE(navigations.empty());
  // The keys must be absent, not merely false: a failed attempt writes neither the address nor the
  // boxes.
  EXPECT_FALSE(prefs()->containsKey("saved_email"));
  EXPECT_FALSE(prefs()->containsKey("remember_me"));
  EXPECT_FALSE(prefs()->containsKey("auto_login"));
  EXPECT_EQ(savedPassword(), std::nullopt);
  EXPECT_EQ(sf.storedToken(), std::nullopt);
}

TEST_F(LoginControllerTest, ATokenThatCannotBeStoredIsAFailureOfItsOwn) {
  const auto real = std::make_shared<LinuxDataProtection>(sf.dir() / "keys" / "user.key");
  // Swapped in before the page opens, so the sign-in meets it. The backend accepts the password,
  // as the one post shows, but sealing the token throws, and the attempt must then end with its
  // own text, without the home page and without storing the boxes.
  CredentialStorage::configure(sf.credentialFile(), std::make_shared<SealingRefused>(real));
  openAndSettle();
  type(kAnn, kAnnPassword);
  signIn();
  EXPECT_EQ(loginPosts(), 1);
  EXPECT_EQ(now().toast, UiText::of("errorLoginFailed"));
  EXPECT_TRUE(navigations.empty());
  EXPECT_FALSE(prefs()->containsKey("remember_me"));
}

TEST_F(LoginControllerTest, ASignInStoresTheBoxesAsTheyAreWhenItSucceeds) {
  struct Case {
    const char* name;
    bool rememberAtTap, autoAtTap;
    bool rememberAtAnswer, autoAtAnswer;
  };
  const Case cases[] = {
      {"remember, auto ticked while held", true, false, true, true},
      {"remember unticked while held", true, true, false, true},
      {"auto without remember", false, true, false, true},
      {"neither", false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    navigations.clear();
    // Leaves another account's credentials behind, so the rows that end with remember-me off prove
    // a deletion and not just a missing write. With auto_login off, opening the page sends no
    // sign-in of its own.
    remember("old@example.com", "old-password", false);
    openAndSettle();
    controller->setRememberMe(c.rememberAtTap);
    controller->setAutoLogin(c.autoAtTap);
    const auto held = std::make_shared<Backend::Gate>();
    sf.backend().queue("POST", "/login",
                       Backend::envelope(200, "success",
                                         Json{{"accessToken", sf.issueToken("user-ann", 24h)},
                                              {"tokenType", "Bearer"},
                                              {"user", Json{{"id", "user-ann"}}}})
                           .after(held));
    type(" ann@example.com ", kAnnPassword);
    controller->signIn();
    // The boxes may change only once the request has arrived. Earlier, the new values could pass
    // for those at the tap, and the row would not tell the two moments apart.
    ASSERT_TRUE(sf.waitUntil([&] { return requested("/login"); }));
    EXPECT_TRUE(now().busy);
    controller->setRememberMe(c.rememberAtAnswer);
    controller->setAutoLogin(c.autoAtAnswer);
    held->open();
    ASSERT_TRUE(sf.waitUntil([&] { return !navigations.empty(); }));
    EXPECT_TRUE(wentHome());
    EXPECT_FALSE(now().busy);
    EXPECT_EQ(prefs()->getBool("remember_me"), c.rememberAtAnswer);
    // auto_login is stored as ticked even when remember-me is off and the credentials are deleted.
    EXPECT_EQ(prefs()->getBool("auto_login"), c.autoAtAnswer);
    if (c.rememberAtAnswer) {
      EXPECT_EQ(prefs()->getString("saved_email"), kAnn);
      EXPECT_EQ(savedPassword(), kAnnPassword);
    } else {
      EXPECT_FALSE(prefs()->containsKey("saved_email"));
      EXPECT_EQ(savedPassword(), std::nullopt);
    }
    // The old page is detached before the logout, so it takes no part in it, and the next row
    // starts signed out.
    controller->detach();
    sf.run(sf.container().auth()->logout());
  }
}

TEST_F(LoginControllerTest, TickingABoxStoresNothing) {
  remember(kAnn, kAnnPassword, false);
  openAndSettle();
  // Both boxes are set to the opposite of what is stored, so a write of either one would show
  // below.
  controller->setRememberMe(false);
  controller->setAutoLogin(true);
  sf.settle();
  EXPECT_EQ(prefs()->getBool("remember_me"), true);
  EXPECT_EQ(prefs()->getBool("auto_login"), false);
  EXPECT_EQ(savedPassword(), kAnnPassword);
}

TEST_F(LoginControllerTest, RememberedCredentialsFillTheFormAndSignInOnlyWhenAllowed) {
  struct Case {
    const char* name;
    std::string email;
    bool autoLogin;
    bool offerUpdate;
    std::string shownEmail, shownPassword;
    int posts;
  };
  // The automatic sign-in needs auto_login stored, a remembered address and no update on offer.
  // The first row has all three, and each later row takes one away.
  const Case cases[] = {
      {"auto_login on", kBob, true, false, kBob, kBobPassword, 1},
      {"after a sign-out", kBob, false, false, kBob, kBobPassword, 0},
      {"empty remembered e-mail: the password is not read", "", true, false, "", "", 0},
      // Last: the version answer stays for the rest of the test.
      {"an update was offered first", kBob, true, true, kBob, kBobPassword, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdatePromptPolicy::configure(sf.clock(), [] { return preferences_facility::instance(); });
    if (c.offerUpdate) offerUpdate();
    sf.backend().clearRequests();
    navigations.clear();
    remember(c.email, kBobPassword, c.autoLogin);
    openAndSettle();
    ASSERT_TRUE(sf.waitUntil([&] { return !now().busy; }));
    sf.settle();
    EXPECT_EQ(now().email, c.shownEmail);
    EXPECT_EQ(now().password, c.shownPassword);
    EXPECT_TRUE(now().rememberMe);
    EXPECT_EQ(now().autoLogin, c.autoLogin);
    EXPECT_EQ(loginPosts(), c.posts);
    EXPECT_EQ(wentHome(), c.posts == 1);
    EXPECT_EQ(now().pendingUpdate.has_value(), c.offerUpdate);
    if (c.offerUpdate) {
      // Not now: the card goes, the version is quiet for a day, and still no sign-in.
      controller->updateLater();
      sf.settle();
      EXPECT_FALSE(now().pendingUpdate);
      EXPECT_EQ(prefs()->getString(UpdatePromptPolicy::ignoredVersionKey), "99.0.0");
      EXPECT_EQ(loginPosts(), 0);
    }
    controller->detach();
    if (c.posts == 1) sf.run(sf.container().auth()->logout());
  }
}

TEST_F(LoginControllerTest, AnUnreadablePasswordFillsTheAddressAloneWithoutSigningIn) {
  remember(kBob, kBobPassword, true);
  // The version answer waits until the stored secrets have been damaged.
  const auto held = std::make_shared<Backend::Gate>();
  // The fill waits for the version check to end, so holding this answer leaves time to damage the
  // file. The 404 then ends the check without an offer.
  sf.backend().queue("GET", "/version", Backend::envelope(404, "Not found", nullptr, 404).after(held));
  open().firstFrame();
  ASSERT_TRUE(sf.waitUntil([&] { return requested("/version"); }));
  testkit::writeFile(sf.credentialFile(), "not sealed at all");
  held->open();
  sf.settle();
  EXPECT_EQ(now().email, kBob);
  EXPECT_EQ(now().password, "");
  // The fill still counts as one although only the address came through. auto_login is on here, so
  // the absent post comes from the missing password.
  EXPECT_EQ(now().fillRevision, 1u);
  EXPECT_EQ(loginPosts(), 0);
  EXPECT_TRUE(said("Failed to read password: "));
}

TEST_F(LoginControllerTest, ALateUpdateCheckEndsAtSixSecondsAndTheFormIsFilledThen) {
  remember(kBob, kBobPassword, false);
  sf.backend().route("GET", "/version",
                     [](const Backend::Request&, const Backend::Params&) { return Backend::Reply{}.hold(); });
  open().firstFrame();
  sf.settle();
  EXPECT_EQ(now().email, "");
  // One millisecond short of the limit the form must still be empty, and the next millisecond ends
  // the check. This pins the limit itself, not just that there is one.
  sf.advance(LoginController::kUpdateCheckLimit - 1ms);
  EXPECT_EQ(now().email, "");
  sf.advance(1ms);
  ASSERT_TRUE(sf.waitUntil([&] { return now().email == kBob; }));
  EXPECT_FALSE(now().pendingUpdate);
  // The check attempt counts for the home screen's schedule.
  EXPECT_FALSE(UpdatePromptPolicy::isCheckDue());
  // The reply is held with no gate to open it, so the request is ended by dropping its connection.
  sf.container().apiClient()->resetConnections();
}

TEST_F(LoginControllerTest, TheFillReplacesTextTypedBeforeItAndDropsEditsOlderThanIt) {
  remember(kBob, kBobPassword, false);
  const auto held = std::make_shared<Backend::Gate>();
  sf.backend().queue("GET", "/version", Backend::envelope(404, "Not found", nullptr, 404).after(held));
  open().firstFrame();
  type("typed@example.com", "typed");
  EXPECT_EQ(now().email, "typed@example.com");
  held->open();
  // The typed edits carried revision 0 and were accepted, since no fill had happened. The fill
  // raises the revision to 1, and from then on an edit marked 0 is stale.
  ASSERT_TRUE(sf.waitUntil([&] { return now().fillRevision == 1; }));
  EXPECT_EQ(now().email, kBob);
  EXPECT_EQ(now().password, kBobPassword);
  // An edit the page sent before it saw the fill is dropped; a later one counts.
  controller->editEmail("late@example.com", 0);
  EXPECT_EQ(now().email, kBob);
  controller->editEmail("bo", 1);
  EXPECT_EQ(now().email, "bo");
}

TEST_F(LoginControllerTest, OnlyAFillCarriesTheFieldsToThePageAndAKeystrokeSendsNothingBack) {
  remember(kBob, kBobPassword, false);
  open();
  const LoginPageProjection project;
  std::vector<LoginSnapshot> crossed;
  // The projection yields nothing when a change does not concern the page, so the list holds just
  // what would be sent to it.
  const auto cross = [&](const LoginSnapshot& s) {
    if (auto page = project(s)) crossed.push_back(*page);
  };
  cross(now());
  // Listening starts before the first frame, so the fill passes through the projection like any
  // other change.
  const auto crossing = controller->snapshot().listen([&](const LoginSnapshot&, const LoginSnapshot& s) { cross(s); });
  controller->firstFrame();
  sf.settle();
  ASSERT_EQ(crossed.back().fillRevision, 1u);
  EXPECT_EQ(crossed.back().email, kBob);
  EXPECT_EQ(crossed.back().password, kBobPassword);

  const auto before = crossed.size();
  type("typed@example.com", "typed secret");
  EXPECT_EQ(now().password, "typed secret");
  // The controller holds the typed password, yet nothing was sent. Echoing keystrokes back could
  // overwrite newer text in the page's fields.
  EXPECT_EQ(crossed.size(), before);
  // Any other change crosses, without the fields.
  controller->setAutoLogin(true);
  ASSERT_EQ(crossed.size(), before + 1);
  EXPECT_TRUE(crossed.back().autoLogin);
  EXPECT_EQ(crossed.back().email, "");
  EXPECT_EQ(crossed.back().password, "");
}

TEST_F(LoginControllerTest, AToastStaysThreeSecondsAndOnlyItsOwnTimerClearsIt) {
  openAndSettle();
  const auto a = UiText::of("errorEnterEmailPassword");
  const auto b = UiText::of("errorInvalidEmail");
  // A, then B one second later: B stays its own three seconds.
  controller->signIn();
  sf.settle();
  EXPECT_EQ(now().toast, a);
  sf.advance(1s);
  type("no-address", "x");
  controller->signIn();
  sf.settle();
  EXPECT_EQ(now().toast, b);
  // With A shown at 0 s and B at 1 s, this reaches 3 s, when A's timer fires. It finds B's text on
  // show and leaves it; B's own timer clears it at 4 s.
  sf.advance(2s);
  EXPECT_EQ(now().toast, b);
  sf.advance(1s);
  EXPECT_EQ(now().toast, std::nullopt);

  // A twice, one second apart: the earliest timer clears it.
  type("", "");
  controller->signIn();
  sf.settle();
  sf.advance(1s);
  controller->signIn();
  sf.settle();
  EXPECT_EQ(now().toast, a);
  // A was shown at 0 s and again at 1 s, and this reaches 3 s. The first timer finds a text equal
  // to its own and clears it, so the repeat is seen for two seconds: timers go by the text, not by
  // which showing started them.
  sf.advance(2s);
  EXPECT_EQ(now().toast, std::nullopt);
}

TEST_F(LoginControllerTest, TheRemovedDevicesMessageShowsAtTheFirstFrameForThreeSeconds) {
  const std::string message = "This device has been removed. Please sign in again.";
  open(message);
  // The message given at creation waits for the first frame, so its three seconds are not spent
  // before the page can be seen.
  EXPECT_EQ(now().toast, std::nullopt);
  controller->firstFrame();
  EXPECT_EQ(now().toast, UiText::verbatim(message));
  sf.settle();
  sf.advance(3s - 1ms);
  EXPECT_EQ(now().toast, UiText::verbatim(message));
  sf.advance(1ms);
  EXPECT_EQ(now().toast, std::nullopt);
}

TEST_F(LoginControllerTest, APageThatIsGoneChangesNothingButStillStoresASuccessfulSignIn) {
  openAndSettle();
  const auto held = std::make_shared<Backend::Gate>();
  sf.backend().queue("POST", "/login",
                     Backend::envelope(200, "success",
                                       Json{{"accessToken", sf.issueToken("user-ann", 24h)},
                                            {"tokenType", "Bearer"},
                                            {"user", Json{{"id", "user-ann"}}}})
                         .after(held));
  type(kAnn, kAnnPassword);
  controller->signIn();
  ASSERT_TRUE(sf.waitUntil([&] { return requested("/login"); }));
  const auto before = seen.size();
  controller->detach();
  held->open();
  // A detached page asks for no navigation, so the wait watches a stored key instead, and settle()
  // lets the remaining writes finish.
  ASSERT_TRUE(sf.waitUntil([&] { return prefs()->containsKey("auto_login"); }));
  sf.settle();
  EXPECT_EQ(seen.size(), before);
  // The snapshot is frozen at the detach, so busy keeps the value it had while the request was
  // held.
  EXPECT_TRUE(now().busy);
  EXPECT_TRUE(navigations.empty());
  EXPECT_EQ(prefs()->getString("saved_email"), kAnn);
  EXPECT_EQ(savedPassword(), kAnnPassword);
  EXPECT_TRUE(sf.container().auth()->state().get().isAuthenticated());
}

TEST_F(LoginControllerTest, TheFooterOpensTheSitesPagesDirectly) {
  openAndSettle();
  controller->openRegister();
  controller->openForgotPassword();
  sf.settle();
  EXPECT_EQ(launcher.urls,
            (std::vector<std::string>{"https://site.example/register", "https://site.example/forgot-password"}));
  // The addresses are opened as they are, without asking the backend for a sign-on token first.
  EXPECT_EQ(sf.backend().count("POST", "/auth/sso-token"), 0);
}

// Mend: the automatic sign-in that comes while the user's own attempt runs
// does nothing, so the stored e-mail, password and token stay one account's.
TEST_F(LoginControllerTest, TheAutomaticSignInDuringTheUsersAttemptStartsNoSecondOne) {
  remember(kBob, kBobPassword, true);
  // Two gates fix the order: Ann's request arrives, then the version answer brings Bob's fill and
  // the automatic sign-in, and only then is Ann's request answered.
  const auto versionHeld = std::make_shared<Backend::Gate>();
  sf.backend().queue("GET", "/version", Backend::envelope(404, "Not found", nullptr, 404).after(versionHeld));
  const auto loginHeld = std::make_shared<Backend::Gate>();
  const auto annToken = sf.issueToken("user-ann", 24h);
  sf.backend().queue(
      "POST", "/login",
      Backend::envelope(200, "success",
                        Json{{"accessToken", annToken}, {"tokenType", "Bearer"}, {"user", Json{{"id", "user-ann"}}}})
          .after(loginHeld));
  open().firstFrame();
  type(kAnn, kAnnPassword);
  controller->signIn();
  ASSERT_TRUE(sf.waitUntil([&] { return requested("/login"); }));
  versionHeld->open();
  // The fill comes (Bob's credentials replace the typed text) and the automatic sign-in with it.
  ASSERT_TRUE(sf.waitUntil([&] { return now().fillRevision == 1; }));
  // Gives a second sign-in the chance to reach the backend while the first is still held; without
  // this the count below could pass too early.
  sf.settle();
  loginHeld->open();
  ASSERT_TRUE(sf.waitUntil([&] { return !navigations.empty(); }));
  sf.settle();
  EXPECT_EQ(loginPosts(), 1);
  EXPECT_EQ(lastLoginBody()["email"], kAnn);
  EXPECT_EQ(sf.storedToken(), annToken);
  // The fields show Bob's credentials by now, so storing Ann's proves that the attempt keeps the
  // values it was started with.
  EXPECT_EQ(prefs()->getString("saved_email"), kAnn);
  EXPECT_EQ(savedPassword(), kAnnPassword);
  EXPECT_TRUE(wentHome());
}

// Mend: with remember-me off the password goes first, so a preference
// write that fails cannot leave it stored against the user's choice.
TEST_F(LoginControllerTest, WithRememberMeOffThePasswordIsDeletedEvenWhenThePreferencesCannotBeWritten) {
  // Written straight to the credential store, because the preferences used here refuse writes.
  // They can still be read, so the remembered address lets the page fill in this password, as
  // checked below.
  sf.run(CredentialStorage::write(LoginController::kSavedPasswordKey, kAnnPassword));
  auto failing = std::make_shared<testkit::FailingPreferences>(
      Json{{"saved_email", kAnn}, {"remember_me", true}, {"auto_login", false}});
  open({}, [failing] { return failing; }).firstFrame();
  sf.settle();
  EXPECT_EQ(now().password, kAnnPassword);
  controller->setRememberMe(false);
  signIn();
  EXPECT_EQ(savedPassword(), std::nullopt);
  // The failed write is reported on the console only; it does not undo the sign-in.
  EXPECT_TRUE(said("Failed to save credentials after login: Exception: disk full"));
  // The home screen still opens.
  EXPECT_TRUE(wentHome());
}

}  // namespace
}  // namespace login_controller_itest
}  // namespace talpex
