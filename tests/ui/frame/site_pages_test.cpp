// Pages of the product site opened directly: the base address followed by
// the page's path, whatever the desktop answers; the single sign-on
// hand-off's address, its token and path encoded as query values.
#include "app/ui/frame/site_pages.h"

#include <gtest/gtest.h>

#include "app/core/runtime/errors.h"
#include "build_settings.h"
#include "testing/fake_url_launcher.h"
#include "testing/run_task.h"

namespace talpex {
namespace site_pages_test {
namespace {

// Checks the two kinds of address SitePages makes, with a recording launcher and no backend. The
// direct form joins base and path unchanged, while the hand-off form encodes token and path as
// query values. Openings go through runTask, which finishes the task and passes its exception on,
// so the launcher can be examined right after.
TEST(SitePagesTest, OpensTheBaseAddressFollowedByThePathAsItStands) {
  testkit::FakeUrlLauncher launcher;
  SitePages pages(launcher, "https://site.test");
  testkit::runTask(pages.openDirect(SitePages::kPricing));
  // Encoding this path again would turn %20 into %2520 and its question mark into %3F.
  testkit::runTask(pages.openDirect("/terms?from=app&x=%20"));
  EXPECT_EQ(launcher.urls,
            (std::vector<std::string>{"https://site.test/pricing", "https://site.test/terms?from=app&x=%20"}));
}

TEST(SitePagesTest, TheDesktopsAnswerIsNotExaminedButALauncherFailureReachesTheCaller) {
  testkit::FakeUrlLauncher launcher;
  SitePages pages(launcher, "https://site.test");
  // A refusal is an answer and openDirect ends normally; the entry set in failures below makes the
  // launch itself throw.
  launcher.accept = false;
  EXPECT_NO_THROW(testkit::runTask(pages.openDirect("/pricing")));
  launcher.failures["launch"] = std::make_exception_ptr(StateError("no GUI thread to call"));
  EXPECT_THROW(testkit::runTask(pages.openDirect("/pricing")), StateError);
  // The launch that threw is counted as well.
  EXPECT_EQ(launcher.count("launch"), 2);
}

TEST(SitePagesTest, TheBaseAddressIsTheBuildSettingByDefault) {
  testkit::FakeUrlLauncher launcher;
  // With the base left out, the expected values come from the build setting, so the test holds for
  // whatever address the build carries.
  SitePages pages(launcher);
  EXPECT_EQ(pages.baseUrl(), build_settings::siteUrl);
  EXPECT_EQ(pages.directUrl("/pricing"), std::string(build_settings::siteUrl) + "/pricing");
}

TEST(SitePagesTest, TheHandOffEncodesTokenAndPathAsQueryValues) {
  testkit::FakeUrlLauncher launcher;
  SitePages pages(launcher, "https://site.test");
  struct Case {
    const char* what;
    std::string token;
    std::string path;
    std::string url;
  };
  // Letters, digits, dot, hyphen, underscore, tilde and slash stay; the other bytes used here
  // become a percent sign and two uppercase hex digits. A blank gives %20 and a plus sign %2B, so
  // the two stay distinct for a reader that takes plus as a blank. The two bytes C3 A9 give
  // %C3%A9, byte by byte. Empty values keep both parameter names.
  const std::vector<Case> cases = {
      {"ordinary values as they stand", "eyJhbGciOi.J9_x-y~z", "/pricing",
       "https://site.test/sso?token=eyJhbGciOi.J9_x-y~z&redirect=/pricing"},
      {"an ampersand and an equals sign cannot add a parameter", "a&redirect=https://evil.test", "/pricing",
       "https://site.test/sso?token=a%26redirect%3Dhttps%3A//evil.test&redirect=/pricing"},
      {"a hash cannot cut the address short", "abc#frag", "/pricing",
       "https://site.test/sso?token=abc%23frag&redirect=/pricing"},
      {"a path with its own query stays one value", "t", "/pricing?plan=pro&x=1",
       "https://site.test/sso?token=t&redirect=/pricing%3Fplan%3Dpro%26x%3D1"},
      {"blanks, plus signs, percent signs and other bytes", "a b+c%", "/caf\xC3\xA9",
       "https://site.test/sso?token=a%20b%2Bc%25&redirect=/caf%C3%A9"},
      {"empty values", "", "", "https://site.test/sso?token=&redirect="},
  };
  for (const auto& c : cases) EXPECT_EQ(pages.handOffUrl(c.token, c.path), c.url) << c.what;
}

}  // namespace
}  // namespace site_pages_test
}  // namespace talpex
