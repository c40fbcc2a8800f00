// The sign-in gate against the real sign-in holder: a spinner while the
// stored sign-in is restored, then the home page or the sign-in page, and a
// later sign-out while home.
#include "app/ui/shell/auth_gate.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"
#include "testing/state_fixture.h"

namespace talpex {
namespace auth_gate_itest {
namespace {

using Shows = AuthGateSnapshot::Shows;

class AuthGateTest : public ::testing::Test {
 protected:
  std::shared_ptr<AuthGate> startGate() {
    auto gate = AuthGate::create(sf.container().auth());
    listening = gate->snapshot().listen(
        [this](const AuthGateSnapshot&, const AuthGateSnapshot& s) { seen.push_back(s.shows); });
    gate->start(sf.io().get_executor());
    return gate;
  }

  testkit::StateFixture sf;
  std::vector<Shows> seen;
  ListenHandle listening;
};

TEST_F(AuthGateTest, WithoutAStoredTokenTheSpinnerGivesWayToTheSignInPage) {
  auto gate = startGate();
  sf.settle();
  EXPECT_EQ(seen, std::vector<Shows>{Shows::login});
  EXPECT_FALSE(gate->isRestoring());
  EXPECT_FALSE(gate->restored());
  EXPECT_EQ(sf.backend().count("GET", "/me"), 0);
}

TEST_F(AuthGateTest, AStoredTokenOpensHomeAtOnceAndASignOutTheSignInPage) {
  sf.storeToken(sf.issueToken("user-1", std::chrono::hours(24 * 30)));
  auto gate = startGate();
  // Home before the backend has answered: the token is checked in the background.
  ASSERT_TRUE(sf.waitUntil([&] { return !seen.empty(); }));
  EXPECT_EQ(seen, std::vector<Shows>{Shows::home});
  EXPECT_TRUE(gate->restored());

  sf.run(sf.container().auth()->logout());
  EXPECT_EQ(seen.back(), Shows::login);
}

// A stored sign-in that cannot be read (its store damaged): the restore
// fails, and the spinner gives way to the sign-in page, not restored.
TEST_F(AuthGateTest, AFailingRestoreGivesWayToTheSignInPage) {
  sf.storeToken(sf.issueToken("user-1", std::chrono::hours(24 * 30)));
  testkit::writeFile(sf.credentialFile(), "not sealed at all");
  ASSERT_THROW(sf.run(sf.container().auth()->restoreSession()), std::exception);
  auto gate = startGate();
  ASSERT_TRUE(sf.waitUntil([&] { return !seen.empty(); }));
  sf.settle();
  EXPECT_EQ(seen, std::vector<Shows>{Shows::login});
  EXPECT_FALSE(gate->isRestoring());
  EXPECT_FALSE(gate->restored());
  EXPECT_FALSE(sf.container().auth()->state().get().isAuthenticated());
  EXPECT_EQ(sf.backend().count("GET", "/me"), 0);
}

TEST_F(AuthGateTest, AGateThatIsGoneChangesNothingWhenTheRestoreEnds) {
  sf.storeToken(sf.issueToken("user-1", std::chrono::hours(24 * 30)));
  auto gate = startGate();
  gate->detach();
  sf.settle();
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(gate->isRestoring());
}

}  // namespace
}  // namespace auth_gate_itest
}  // namespace talpex
