// Pages of the product site opened directly: the base address followed by
// the page's path, whatever the desktop answers.
#include "app/ui/frame/site_pages.h"

#include <gtest/gtest.h>

#include "app/core/runtime/errors.h"
#include "build_settings.h"
#include "testing/fake_url_launcher.h"
#include "testing/run_task.h"

namespace talpex {
namespace {

TEST(SitePagesTest, OpensTheBaseAddressFollowedByThePathAsItStands) {
  testkit::FakeUrlLauncher launcher;
  SitePages pages(launcher, "https://site.test");
  testkit::runTask(pages.openDirect(SitePages::kPricing));
  testkit::runTask(pages.openDirect("/terms?from=app&x=%20"));
  EXPECT_EQ(launcher.urls, (std::vector<std::string>{"https://site.test/pricing", "https://site.test/terms?from=app&x=%20"}));
}

TEST(SitePagesTest, TheDesktopsAnswerIsNotExaminedButALauncherFailureReachesTheCaller) {
  testkit::FakeUrlLauncher launcher;
  SitePages pages(launcher, "https://site.test");
  launcher.accept = false;
  EXPECT_NO_THROW(testkit::runTask(pages.openDirect("/pricing")));
  launcher.failures["launch"] = std::make_exception_ptr(StateError("no GUI thread to call"));
  EXPECT_THROW(testkit::runTask(pages.openDirect("/pricing")), StateError);
  EXPECT_EQ(launcher.count("launch"), 2);
}

TEST(SitePagesTest, TheBaseAddressIsTheBuildSettingByDefault) {
  testkit::FakeUrlLauncher launcher;
  SitePages pages(launcher);
  EXPECT_EQ(pages.baseUrl(), build_settings::siteUrl);
  EXPECT_EQ(pages.directUrl("/pricing"), std::string(build_settings::siteUrl) + "/pricing");
}

}  // namespace
}  // namespace talpex
