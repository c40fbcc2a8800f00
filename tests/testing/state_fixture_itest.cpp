// The state fixture's wiring, which screen tests build on: the container's
// client reaches the fake backend, the stores and the log live in the temp
// folder, and virtual time moves the backend's clock too.
#include <gtest/gtest.h>

#include "app/core/utils/credential_storage.h"
#include "app/core/utils/preferences_facility.h"
#include "app/core/utils/ui_log.h"
#include "testing/state_fixture.h"

namespace state_fixture_itest {

using namespace talpex;
using namespace std::chrono_literals;

TEST(StateFixture, WiresTheContainerToTheFakeBackendAndTheTempFolder) {
  testkit::StateFixture f;
  f.backend().addAccount("a@b.c", "pw");
  f.run(f.container().auth()->login("a@b.c", "pw"));
  ASSERT_TRUE(f.storedToken().has_value());
  EXPECT_TRUE(f.backend().isTokenValid(*f.storedToken()));
  // The profile request after the sign-in carries the stored token.
  EXPECT_EQ(f.backend().requests().back().path, "/me");
  EXPECT_EQ(f.backend().requests().back().header("Authorization"), "Bearer " + *f.storedToken());
  EXPECT_TRUE(f.said("[API"));
  EXPECT_TRUE(std::filesystem::exists(f.credentialFile()));
  EXPECT_EQ(preferences_facility::folder(), f.dir().path());

  UiLog::log("startup: fixture");
  EXPECT_EQ(f.uiLogLines(), std::vector<std::string>{"startup: fixture"});
  EXPECT_TRUE(UiLog::currentFile()->string().starts_with(f.dir().path().string()));

  const auto shortLived = f.issueToken("user-1", 1h);
  EXPECT_TRUE(f.backend().isTokenValid(shortLived));
  f.advance(1h);
  EXPECT_FALSE(f.backend().isTokenValid(shortLived));
}

}  // namespace state_fixture_itest
