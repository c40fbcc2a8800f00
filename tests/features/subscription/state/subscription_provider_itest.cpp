// The subscription holder over the real repository and backend client,
// against the fake backend, on virtual time.
#include "testing/backend_itest_support.h"

#include "app/features/subscription/state/subscription_provider.h"
#include "testing/task_outcome.h"
#include "testing/virtual_time_runner.h"

namespace subscription_provider_itest {

using namespace talpex;
using namespace talpex::apitest;

TEST(SubscriptionNotifierOverTheBackend, TwoFailedAttemptsThenAnAnswerGiveTheSubscription) {
  Env env;
  auto client = env.client();
  const Json data = {{"status", "ACTIVE"}, {"control", {{"nodesVersion", 3}}}};
  env.fake->queue("GET", "/subscription", FakeBackend::error(503, "UNAVAILABLE", "busy"),
                  FakeBackend::error(502, "BAD_GATEWAY", "busy"), FakeBackend::envelope(200, "ok", data));
  std::vector<std::uint64_t> generations;
  std::vector<std::optional<Json>> controls;
  auto notifier = std::make_shared<SubscriptionNotifier>(
      std::make_shared<SubscriptionRepository>(client), env.ex, env.clock, nullptr,
      SubscriptionNotifier::ControlHooks{[] { return std::uint64_t{5}; },
                                         [&](const std::optional<Json>& control, std::uint64_t generation) {
                                           controls.push_back(control);
                                           generations.push_back(generation);
                                         }});
  auto out = testkit::launch(env.ex, notifier->loadSubscription());
  // The retry waits (1 s, 3 s) come on top of the client's own time; the
  // exact spacing is the unit tests' concern.
  for (int step = 0; step < 300 && !out->done; ++step) testkit::advanceWithSockets(env.io, env.clock, 100ms);

  ASSERT_TRUE(out->done);
  ASSERT_TRUE(out->value && *out->value) << out->errorText();
  EXPECT_EQ((*out->value)->status, "ACTIVE");
  EXPECT_EQ(env.fake->count("GET", "/subscription"), 3);
  EXPECT_FALSE(notifier->lastLoadFailed());
  EXPECT_EQ(notifier->state().get().value()->status, "ACTIVE");
  EXPECT_EQ(controls, (std::vector<std::optional<Json>>{Json{{"nodesVersion", 3}}}));
  EXPECT_EQ(generations, (std::vector<std::uint64_t>{5}));
}

}  // namespace subscription_provider_itest
