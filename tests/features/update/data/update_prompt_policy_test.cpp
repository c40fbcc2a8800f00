// The prompt policy's timeline on the virtual clock; a restart is the reset.
#include <gtest/gtest.h>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/time_stamp.h"
#include "app/features/update/data/update_prompt_policy.h"
#include "testing/run_task.h"
#include "testing/virtual_clock.h"

namespace update_prompt_policy_test {

using namespace talpex;
using namespace std::chrono_literals;

namespace {

// Runs the static UpdatePromptPolicy against a virtual clock and an in-memory store. Fixture hands
// both to the policy, then the tests mix mark calls with clock moves and read back isCheckDue or
// shouldPrompt. Moving the clock with advance carries both steady and wall time forward, while
// stepWall shifts wall time alone, which separates what a run remembers from what the stored stamp
// says. The preferences outlive a restart, so only they can keep a version quiet afterwards.
AppVersion release(std::string version, bool forced = false) {
  AppVersion v;
  v.version = std::move(version);
  v.forceUpdate = forced;
  return v;
}

struct Fixture {
  asio::io_context io;
  testkit::VirtualClock clock{io};
  std::shared_ptr<Preferences> prefs = Preferences::inMemory();

  Fixture() { restart(); }
  // The policy is static and would otherwise keep a reference to this fixture's clock and a lambda
  // holding its address after both are gone.
  ~Fixture() { UpdatePromptPolicy::restoreDefaults(); }
  void restart() {
    // The lambda reads the member when called, so a test can replace prefs and have the next
    // lookup use the new store.
    UpdatePromptPolicy::configure(clock, [this] { return prefs; });
  }
  bool prompt(const AppVersion& v) { return testkit::runTask(UpdatePromptPolicy::shouldPrompt(v)); }
};

}  // namespace

TEST(UpdatePromptPolicy, ChecksAreDueAtStartAndEveryTwelveHours) {
  Fixture f;
  EXPECT_TRUE(UpdatePromptPolicy::isCheckDue());
  UpdatePromptPolicy::markCheckAttempt();
  EXPECT_FALSE(UpdatePromptPolicy::isCheckDue());
  f.clock.stepWall(-48h);  // the wall clock does not count
  // One millisecond short of the interval, then exactly on it: the check is due at 12 hours, not
  // only after them.
  f.clock.advance(12h - 1ms);
  EXPECT_FALSE(UpdatePromptPolicy::isCheckDue());
  f.clock.advance(1ms);
  EXPECT_TRUE(UpdatePromptPolicy::isCheckDue());
  UpdatePromptPolicy::markCheckAttempt();
  f.restart();
  EXPECT_TRUE(UpdatePromptPolicy::isCheckDue()) << "the first check of a run is due";
}

TEST(UpdatePromptPolicy, APostponedVersionStaysQuietForTheRunAndADayAcrossRestarts) {
  Fixture f;
  const auto v210 = release("2.1.0");
  EXPECT_TRUE(f.prompt(v210));
  UpdatePromptPolicy::markShown(v210);
  EXPECT_FALSE(f.prompt(v210)) << "shown once per run";
  testkit::runTask(UpdatePromptPolicy::markIgnored(v210));
  EXPECT_EQ(f.prefs->getString(UpdatePromptPolicy::ignoredVersionKey), "2.1.0");
  EXPECT_EQ(f.prefs->getInt(UpdatePromptPolicy::ignoredAtKey), time_stamp::toEpochMs(f.clock.wallNow()));
  f.clock.advance(30h);
  EXPECT_FALSE(f.prompt(v210)) << "quiet for the rest of the run";
  EXPECT_TRUE(f.prompt(release("2.2.0")));
  EXPECT_TRUE(f.prompt(release("2.1.0", true)));

  f.clock.stepWall(-30h);  // back to the moment it was postponed
  f.restart();
  // Only wall time moves here, so the 24 hours are counted from the stored stamp and not from the
  // start of the run.
  f.clock.stepWall(24h - 1ms);
  EXPECT_FALSE(f.prompt(v210));
  f.clock.stepWall(1ms);
  EXPECT_TRUE(f.prompt(v210)) << "24 hours after the postponement";
}

TEST(UpdatePromptPolicy, AStampInTheFutureCountsAsExpiredAndForcedVersionsAreNeverRecorded) {
  Fixture f;
  testkit::runTask(UpdatePromptPolicy::markIgnored(release("3.0.0")));
  f.restart();
  f.clock.stepWall(-1h);  // the clock was set back
  EXPECT_TRUE(f.prompt(release("3.0.0")));

  f.prefs = Preferences::inMemory();
  f.restart();
  const auto forced = release("4.0.0", true);
  UpdatePromptPolicy::markShown(forced);
  testkit::runTask(UpdatePromptPolicy::markIgnored(forced));
  EXPECT_FALSE(f.prefs->containsKey(UpdatePromptPolicy::ignoredVersionKey));
  EXPECT_TRUE(f.prompt(forced));
  EXPECT_TRUE(f.prompt(release("4.0.0"))) << "the forced one left nothing behind";

  // Text where a number belongs is an error that reaches the caller; it is not treated like an
  // expired stamp.
  f.prefs->put(UpdatePromptPolicy::ignoredAtKey, "noon");
  f.prefs->put(UpdatePromptPolicy::ignoredVersionKey, "5.0.0");
  EXPECT_THROW(f.prompt(release("5.0.0")), TypeError);
}

}  // namespace update_prompt_policy_test
