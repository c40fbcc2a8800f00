// The single sign-on hand-off against the fake backend: a one-time token,
// then the hand-off's address; any failure opens the page directly.
#include "app/ui/frame/site_pages.h"

#include <gtest/gtest.h>

#include "app/core/runtime/errors.h"
#include "testing/fake_url_launcher.h"
#include "testing/state_fixture.h"

namespace talpex {
namespace site_pages_itest {
namespace {

using testkit::FakeBackend;

// Drives openWithSso from the token request to the launcher: the routed reply gives the token,
// SitePages builds an address, and the fake launcher records what it was asked to open. A test
// routes its reply before calling open, which runs the task to its end, so the recorded urls and
// failures can be read on the next line. A hand-off that was taken leaves failures empty; a
// fallback to the direct address adds one entry.
class SitePagesHandOff : public ::testing::Test {
 protected:
  // The table test calls this again on the same fixture and counts on the latest reply being the
  // one served. The handler holds its own copy, so the reply outlives this call.
  void answerToken(FakeBackend::Reply reply) {
    sf.backend().route("POST", "/auth/sso-token",
                       [reply](const FakeBackend::Request&, const FakeBackend::Params&) { return reply; });
  }
  void open(SitePages& pages, const std::string& path) {
    sf.run(pages.openWithSso(path, [this](const std::string& error) { failures.push_back(error); }));
  }

  // Asks for the token when SitePages calls the source, not when the source is made.
  SitePages::TokenSource tokens() {
    return [account = sf.container().authRepository()] { return account->getSsoToken(); };
  }

  testkit::StateFixture sf;
  testkit::FakeUrlLauncher launcher;
  std::vector<std::string> failures;
};

TEST_F(SitePagesHandOff, OpensTheHandOffWithTheTokenAndThePath) {
  answerToken(FakeBackend::envelope(200, "ok", Json{{"ssoToken", "sso-1"}}));
  SitePages pages(launcher, "https://site.test", tokens());
  open(pages, SitePages::kPricing);
  EXPECT_EQ(launcher.urls, (std::vector<std::string>{"https://site.test/sso?token=sso-1&redirect=/pricing"}));
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(sf.backend().count("POST", "/auth/sso-token"), 1);
}

TEST_F(SitePagesHandOff, ATokenHoldingSeparatorsCannotChangeTheTarget) {
  answerToken(FakeBackend::envelope(200, "ok", Json{{"ssoToken", "t&redirect=https://evil.test#x"}}));
  SitePages pages(launcher, "https://site.test", tokens());
  open(pages, SitePages::kPricing);
  // Stops here on an empty list, since urls[0] below would read past its end.
  ASSERT_EQ(launcher.urls.size(), 1u);
  EXPECT_EQ(launcher.urls[0], "https://site.test/sso?token=t%26redirect%3Dhttps%3A//evil.test%23x&redirect=/pricing");
}

TEST_F(SitePagesHandOff, EveryFailureOpensThePageDirectlyAndSaysWhy) {
  struct Case {
    const char* what;
    // Held as a function so that a case's setup runs inside the loop, after the reset, and not
    // while the table is built.
    std::function<void()> arrange;
    std::vector<std::string> urls;
  };
  const std::vector<Case> cases = {
      {"the backend refuses the token",
       [&] { answerToken(FakeBackend::envelope(500, "no token today")); },
       {"https://site.test/pricing"}},
      {"the answer has no token",
       [&] { answerToken(FakeBackend::envelope(200, "ok", Json::object())); },
       {"https://site.test/pricing"}},
      {"the desktop does not take the hand-off",
       [&] {
         answerToken(FakeBackend::envelope(200, "ok", Json{{"ssoToken", "sso-2"}}));
         // The launcher records an address even when it refuses it, hence two urls in this case:
         // the hand-off, then the page itself.
         launcher.accept = false;
       },
       {"https://site.test/sso?token=sso-2&redirect=/pricing", "https://site.test/pricing"}},
  };
  for (const auto& c : cases) {
    // The cases share one fixture. The reset has to come before arrange, or it would undo the
    // refusal set by the last case.
    launcher.urls.clear();
    launcher.accept = true;
    failures.clear();
    c.arrange();
    SitePages pages(launcher, "https://site.test", tokens());
    open(pages, SitePages::kPricing);
    EXPECT_EQ(launcher.urls, c.urls) << c.what;
    // One entry even in the last case, where accept is still false for the direct opening too:
    // that second refusal is not reported.
    EXPECT_EQ(failures.size(), 1u) << c.what;
  }
  EXPECT_NE(failures.back(), "");
}

TEST_F(SitePagesHandOff, WithoutAnAccountThePageOpensDirectly) {
  SitePages pages(launcher, "https://site.test");
  open(pages, SitePages::kPricing);
  EXPECT_EQ(launcher.urls, (std::vector<std::string>{"https://site.test/pricing"}));
  EXPECT_EQ(failures.size(), 1u);
  // Without a token source no request goes out, yet the caller still gets one failure entry.
  EXPECT_EQ(sf.backend().count("POST", "/auth/sso-token"), 0);
}

TEST_F(SitePagesHandOff, AFailureOfTheDirectOpeningReachesTheCaller) {
  answerToken(FakeBackend::envelope(500, "no"));
  // The refused token leads to the direct opening, so this exception comes from there, where no
  // further fallback is left.
  launcher.failures["launch"] = std::make_exception_ptr(StateError("no GUI thread to call"));
  SitePages pages(launcher, "https://site.test", tokens());
  EXPECT_THROW(open(pages, SitePages::kPricing), StateError);
}

}  // namespace
}  // namespace site_pages_itest
}  // namespace talpex
