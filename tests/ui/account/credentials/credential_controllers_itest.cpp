// The credential change controller with the e-mail and password rules, over the real state container
// and FakeBackend: the code request and its countdown on the virtual clock,
// the buttons' states, the failures' texts, a page closed mid-request, and
// passwords sent exactly as typed, so the new one signs in.
#include <gtest/gtest.h>

#include "app/ui/account/credentials/credential_change_controller.h"
#include "app/core/runtime/utf_text.h"
#include "app/ui/login/login_controller.h"
#include "tests/ui/account/account_fixture.h"

namespace credential_controllers_test {

using namespace std::chrono_literals;
using talpex::CredentialChangeController;
using talpex::CredentialChangeSnapshot;
using talpex::Json;
using talpex::Navigation;
using talpex::TransientMessage;
using talpex::UiText;
using talpex::accounttest::Backend;

// The address used to register the account, to sign in during SetUp and to sign in again with the
// changed password, so the three must agree.
constexpr const char* kAnn = "ann@example.com";
constexpr const char* kOldPassword = "old-pass";

// Signs one account in, routes the credential requests to a scripted reply, and lets each test
// open the e-mail page, the password page or both. The reply is steered through refusal,
// transportFails and gate. The handler reads them when a request arrives, so a test sets them
// before the request they are meant for.
class CredentialPagesTest : public talpex::accounttest::AccountFixture {
 protected:
  void SetUp() override {
    AccountFixture::SetUp();
    sf.backend().addAccount(kAnn, kOldPassword, "user-7");
    // One handler serves the three paths, so a refusal or a gate set by a test holds for code
    // requests and the e-mail change alike. "/change-password" is not routed here: the refusals
    // test adds its own route for it, and the last test needs a change that really takes effect.
    for (const char* path : {"/send-change-email-code", "/change-email", "/send-change-password-code"}) {
      sf.backend().route("POST", path, [this, path = std::string(path)](const Backend::Request&, const Backend::Params&) {
        // A refusal is the envelope's own code under a success status: its
        // text form then holds the backend's message.
        auto reply = refusal.empty() ? Backend::envelope(200, "ok", Json{{"success", true}})
                                     : Backend::envelope(400, refusal);
        // Applied on top of the envelope chosen above, so with this set the page meets a broken
        // connection whatever refusal says.
        if (transportFails) reply.resetAfterRequest();
        // A null gate answers at once. With one set, the reply is held until open(), which lets a
        // test look at the page while its request is still running.
        if (gate) reply.after(gate);
        // The change is recorded when the request arrives, before any gate opens, so a profile
        // fetched after the reply already carries the new address. A refused change leaves the old
        // one in place.
        if (path == "/change-email" && refusal.empty()) email = "new@example.com";
        return reply;
      });
    }
    // Signs in before any page is opened, since the e-mail page shows the session's address as
    // currentEmail. Settling lets the work started by the sign-in finish first.
    sf.run(sf.container().auth()->login(kAnn, kOldPassword));
    sf.settle();
  }
  void TearDown() override {
    // A test may have opened one page, both or none, hence the null checks. Some tests detach a
    // page themselves and keep the pointer, so detach() can run twice on the same page. Both pages
    // let go before the base fixture is torn down.
    if (emailPage) emailPage->detach();
    if (passwordPage) passwordPage->detach();
    AccountFixture::TearDown();
  }
  // Every call makes a fresh controller and replaces the one held before, so no input, error or
  // countdown carries over. A loop should detach the old page before it opens the next.
  CredentialChangeController& openEmail() {
    emailPage = CredentialChangeController::create(
        {&sf.container(), &navigator, &messenger, talpex::credential_change_rules::email()});
    return *emailPage;
  }
  CredentialChangeController& openPassword() {
    passwordPage = CredentialChangeController::create(
        {&sf.container(), &navigator, &messenger, talpex::credential_change_rules::password()});
    return *passwordPage;
  }
  // Needs openEmail() to have run, since the pointer is dereferenced unchecked. It returns a
  // reference to the page's current snapshot; copy it to keep an earlier state for comparison.
  const CredentialChangeSnapshot& mail() const { return emailPage->snapshot().get(); }
  const CredentialChangeSnapshot& pass() const { return passwordPage->snapshot().get(); }
  void typePasswords(const std::string& current, const std::string& next, const std::string& confirm,
                     const std::string& code = "123456") {
    using F = CredentialChangeController::Field;
    passwordPage->edit(F::current, current);
    passwordPage->edit(F::next, next);
    passwordPage->edit(F::confirm, confirm);
    passwordPage->edit(F::code, code);
  }
  // The loop runs on past a match, so the latest request to the path wins. With no match the
  // result is a default Json.
  Json lastBody(const std::string& path) {
    Json body;
    for (const auto& r : sf.backend().requests()) {
      if (r.path == path) body = r.json();
    }
    return body;
  }
  // Compares both whole lists, so one pop and one success message must be all that was recorded.
  // An additional navigation or message fails it too.
  bool closedWith(const char* key) const {
    return navigations == std::vector<Navigation>{{Navigation::Kind::pop, {}, {}}} &&
           messages == std::vector<TransientMessage>{{UiText::of(key), TransientMessage::Tone::success}};
  }

  std::string refusal;  // non-empty: the code and change requests are refused with it
  bool transportFails = false;
  std::shared_ptr<Backend::Gate> gate;
  std::shared_ptr<CredentialChangeController> emailPage;
  std::shared_ptr<CredentialChangeController> passwordPage;
};

TEST_F(CredentialPagesTest, TheAddressIsCheckedAndTrimmedBeforeTheCodeIsSent) {
  struct Case {
    std::string typed;
    bool sent;
  };
  const Case cases[] = {
      {"new@example", false}, {"new@mail.example.co.uk", true}, {"new@@example.com", false}, {"  new@example.com \t", true},
  };
  for (const auto& c : cases) {
    // A new page for each case: the 60 seconds left by an accepted address would otherwise still
    // be running when the next case is checked.
    openEmail().edit(CredentialChangeController::Field::newEmail, c.typed);
    sf.run(emailPage->performSendCode());
    if (c.sent) {
      const std::string trimmed = talpex::utf_text::trimUnicode(c.typed);
      EXPECT_EQ(lastBody("/send-change-email-code").value("newEmail", ""), trimmed) << c.typed;
      EXPECT_EQ(mail().notice, UiText::of("codeSentTo", {{"address", trimmed}})) << c.typed;
      EXPECT_FALSE(mail().error);
      EXPECT_EQ(mail().countdown, 60);
    } else {
      EXPECT_EQ(mail().error, UiText::of("errorInvalidEmail")) << c.typed;
      EXPECT_EQ(mail().countdown, 0);
    }
    emailPage->detach();
  }
  // Two of the four addresses pass the check, so two requests prove that the refused ones never
  // left the page.
  EXPECT_EQ(requests("POST", "/send-change-email-code"), 2);
}

TEST_F(CredentialPagesTest, TheCountdownRunsFromSixtyToOneThenTheButtonIsBack) {
  openEmail().edit(CredentialChangeController::Field::newEmail, "new@example.com");
  EXPECT_EQ(mail().currentEmail, kAnn);
  EXPECT_TRUE(mail().canSendCode);
  sf.run(emailPage->performSendCode());
  EXPECT_EQ(mail().countdown, 60);
  EXPECT_FALSE(mail().canSendCode);
  sf.advance(1s);
  EXPECT_EQ(mail().countdown, 59);
  // 1 s and then 58 s leave 60 - 59 = 1, the last value at which the button is still off.
  sf.advance(58s);
  EXPECT_EQ(mail().countdown, 1);
  EXPECT_FALSE(mail().canSendCode);
  sf.advance(1s);
  EXPECT_EQ(mail().countdown, 0);
  EXPECT_TRUE(mail().canSendCode);
  // Time running on after the end must not take the countdown below zero.
  sf.advance(5s);
  EXPECT_EQ(mail().countdown, 0);
}

TEST_F(CredentialPagesTest, ButtonsFollowTheInputsAndTheRequests) {
  using F = CredentialChangeController::Field;
  openEmail();
  EXPECT_FALSE(mail().canSendCode) << "empty";
  emailPage->edit(F::newEmail, "   ");
  EXPECT_FALSE(mail().canSendCode) << "white space only";
  // The code is filled in but the address is still blank, so submit stays off: it needs both.
  emailPage->edit(F::code, " 1 ");
  EXPECT_FALSE(mail().canSubmit);
  emailPage->edit(F::newEmail, "new@example.com");
  EXPECT_TRUE(mail().canSendCode);
  EXPECT_TRUE(mail().canSubmit);

  // During a code request: send is off, confirm stays on.
  gate = std::make_shared<Backend::Gate>();
  // sendCode() only starts the request, whereas running performSendCode() would wait for a reply
  // that the gate is holding back.
  emailPage->sendCode();
  ASSERT_TRUE(sf.waitUntil([&] { return mail().sendingCode; }));
  EXPECT_FALSE(mail().canSendCode);
  EXPECT_TRUE(mail().canSubmit);
  // A change request may run beside it, and send stays as it was.
  emailPage->submit();
  ASSERT_TRUE(sf.waitUntil([&] { return mail().submitting; }));
  EXPECT_FALSE(mail().canSendCode) << "still sending";
  EXPECT_FALSE(mail().canSubmit);
  // Meant for the password page's code request further down, which arrives after this point and is
  // refused with it. The two requests already started are not checked for their outcome.
  refusal = "Too many requests";
  gate->open();
  ASSERT_TRUE(sf.waitUntil([&] { return !mail().sendingCode; }));

  // The password page's send button ignores the inputs; a failed request leaves it on at once.
  openPassword();
  EXPECT_TRUE(pass().canSendCode);
  EXPECT_FALSE(pass().canSubmit);
  typePasswords(" ", " ", " ", " ");
  EXPECT_TRUE(pass().canSubmit) << "white space counts as typed";
  sf.run(passwordPage->performSendCode());
  EXPECT_EQ(pass().error, UiText::of("errorCodeSendFailed"));
  EXPECT_EQ(pass().countdown, 0);
  EXPECT_TRUE(pass().canSendCode);
}

TEST_F(CredentialPagesTest, PasswordChecksComeInOrderAndSendNothing) {
  openPassword();
  // Breaks two rules at once: "abcde" has five characters and the confirmation differs. The length
  // error must win. "abcdef" then passes on length and fails on the mismatch, and the old password
  // typed three times passes both and fails as unchanged.
  typePasswords(kOldPassword, "abcde", "zzzzzz");
  sf.run(passwordPage->performSubmit());
  EXPECT_EQ(pass().error, UiText::of("errorNewPasswordMinLength"));
  typePasswords(kOldPassword, "abcdef", "abcdeg");
  sf.run(passwordPage->performSubmit());
  EXPECT_EQ(pass().error, UiText::of("errorNewPasswordMismatch"));
  typePasswords(kOldPassword, kOldPassword, kOldPassword);
  sf.run(passwordPage->performSubmit());
  EXPECT_EQ(pass().error, UiText::of("errorNewPasswordSameAsOld"));
  EXPECT_EQ(requests("POST", "/change-password"), 0);
}

TEST_F(CredentialPagesTest, RefusalsShowTheirTexts) {
  struct Case {
    std::string refusal;
    bool transport;
    UiText email, password;
  };
  // The third text names both the verification code and currentPassword, and the code's error wins
  // on both pages. The fourth names the current password alone, which the password page has a text
  // for while the e-mail page falls back to its general one. The last has no text at all, just a
  // dropped connection.
  const Case cases[] = {
      {"Invalid verification code", false, UiText::of("errorCodeInvalid"), UiText::of("errorCodeInvalid")},
      {"验证码已过期", false, UiText::of("errorCodeInvalid"), UiText::of("errorCodeInvalid")},
      {"verification and currentPassword", false, UiText::of("errorCodeInvalid"), UiText::of("errorCodeInvalid")},
      {"currentPassword is incorrect", false, UiText::of("errorChangeEmailFailed"),
       UiText::of("errorCurrentPasswordWrong")},
      {"", true, UiText::of("errorChangeEmailFailed"), UiText::of("errorChangePasswordFailed")},
  };
  for (const auto& c : cases) {
    refusal = c.refusal;
    transportFails = c.transport;
    sf.backend().route("POST", "/change-password", [this](const Backend::Request&, const Backend::Params&) {
      // This route never succeeds, so an empty refusal still needs some message; in that case the
      // connection is reset as well.
      auto reply = Backend::envelope(400, refusal.empty() ? "x" : refusal);
      if (transportFails) reply.resetAfterRequest();
      return reply;
    });
    openEmail().edit(CredentialChangeController::Field::newEmail, "new@example.com");
    emailPage->edit(CredentialChangeController::Field::code, "123456");
    sf.run(emailPage->performSubmit());
    EXPECT_EQ(mail().error, c.email) << c.refusal << " gave " << (mail().error ? mail().error->key + mail().error->literal : "none");
    EXPECT_FALSE(mail().submitting);
    openPassword();
    typePasswords(kOldPassword, "new-pass", "new-pass");
    sf.run(passwordPage->performSubmit());
    EXPECT_EQ(pass().error, c.password) << c.refusal << " gave " << (pass().error ? pass().error->key + pass().error->literal : "none");
    emailPage->detach();
    passwordPage->detach();
  }
  // Checked after all five cases: a failure stays on its page as an error, with no message shown
  // and no page closed.
  EXPECT_TRUE(navigations.empty());
  EXPECT_TRUE(messages.empty());
}

TEST_F(CredentialPagesTest, ASuccessShowsTheGreenMessageClosesThePageAndTheNewAddressFollows) {
  openEmail().edit(CredentialChangeController::Field::newEmail, " new@example.com ");
  emailPage->edit(CredentialChangeController::Field::code, " 654321 ");
  sf.run(emailPage->performSubmit());
  // Both fields were typed with spaces around them and are sent trimmed.
  EXPECT_EQ(lastBody("/change-email"), (Json{{"newEmail", "new@example.com"}, {"verificationCode", "654321"}}));
  EXPECT_TRUE(closedWith("successEmailChanged"));
  EXPECT_EQ(mail().currentEmail, "new@example.com") << "the profile fetched after the change";
}

TEST_F(CredentialPagesTest, APageClosedMidRequestShowsNothing) {
  gate = std::make_shared<Backend::Gate>();
  openEmail().edit(CredentialChangeController::Field::newEmail, "new@example.com");
  emailPage->edit(CredentialChangeController::Field::code, "1");
  emailPage->sendCode();
  emailPage->submit();
  // Waits until the change has reached the backend, so the page is closed with a request truly
  // under way and not before it was sent.
  ASSERT_TRUE(sf.waitUntil([&] { return requests("POST", "/change-email") == 1; }));
  emailPage->detach();
  // A copy, because mail() returns a reference and would otherwise be compared with itself.
  const auto before = mail();
  gate->open();
  sf.settle();
  // Had the late reply to the code request started a countdown, two seconds would show it moving.
  sf.advance(2s);
  EXPECT_EQ(mail(), before);
  EXPECT_TRUE(navigations.empty());
  EXPECT_TRUE(messages.empty());
}

TEST_F(CredentialPagesTest, PasswordsAreSentAsTypedSoTheNewOneSignsIn) {
  openPassword();
  // The passwords keep their spaces in the body below while the code loses its own: " 123456 "
  // goes out as "123456".
  typePasswords(kOldPassword, " secret1 ", " secret1 ", " 123456 ");
  sf.run(passwordPage->performSubmit());
  EXPECT_EQ(lastBody("/change-password"),
            (Json{{"currentPassword", kOldPassword}, {"newPassword", " secret1 "}, {"verificationCode", "123456"}}));
  ASSERT_TRUE(closedWith("successPasswordChanged"));

  sf.run(sf.container().auth()->logout());
  // Drops the pop left by the closed page; otherwise the wait below would end at once, before the
  // sign-in had navigated.
  navigations.clear();
  talpex::LoginController::Options o;
  o.state = &sf.container();
  o.navigator = &navigator;
  o.console = [this](const std::string& line) { console.push_back(line); };
  auto login = talpex::LoginController::create(std::move(o));
  login->editEmail(kAnn, 0);
  login->editPassword(" secret1 ", 0);
  login->signIn();
  ASSERT_TRUE(sf.waitUntil([&] { return !navigations.empty(); }));
  EXPECT_TRUE(sf.container().auth()->state().get().isAuthenticated());
  EXPECT_EQ(navigations.back().page, talpex::RootNavigator::Pages::home);
  // TearDown knows just the two credential pages, so this controller has to be detached here.
  login->detach();
}

}  // namespace credential_controllers_test
