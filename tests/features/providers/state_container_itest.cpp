// Invalidating the subscription through the container, over the real client
// and the fake backend: a loaded one is dropped, and an answer that arrives
// after the invalidation does not bring it back.
#include <gtest/gtest.h>

#include "testing/state_fixture.h"

namespace state_container_itest {

using namespace talpex;
using testkit::FakeBackend;

namespace {

const Json kActive{{"status", "ACTIVE"}};

}  // namespace

TEST(StateContainerSubscription, InvalidationDropsTheLoadedSubscription) {
  testkit::StateFixture f;
  f.container().invalidateSubscription();  // nothing made yet: nothing to drop
  f.backend().queue("GET", "/subscription", FakeBackend::envelope(200, "ok", kActive));
  // The reference is used after the returned pointer is gone, which works because the container
  // keeps the holder. The next check confirms that a second call gives the same object.
  auto& subscription = *f.container().subscription();
  EXPECT_EQ(f.container().subscription().get(), &subscription);
  ASSERT_TRUE(f.run(subscription.loadSubscription()).has_value());
  // Two levels are checked: the state holds data, and that data is an optional which holds a
  // subscription.
  ASSERT_TRUE(subscription.state().get().hasData());
  ASSERT_TRUE(subscription.state().get().value().has_value());

  f.container().invalidateSubscription();
  // Dropping leaves the state as data with an empty optional, not as an error or a load in
  // progress, and it does not count as a failed load.
  ASSERT_TRUE(subscription.state().get().hasData());
  EXPECT_FALSE(subscription.state().get().value().has_value());
  EXPECT_FALSE(subscription.lastLoadFailed());
}

TEST(StateContainerSubscription, AnAnswerHeldAcrossTheInvalidationIsNotShown) {
  testkit::StateFixture f;
  // The gate holds the reply back until it is opened, so the invalidation can be placed between
  // the request and its answer.
  auto gate = std::make_shared<FakeBackend::Gate>();
  f.backend().queue("GET", "/subscription", FakeBackend::envelope(200, "ok", kActive).after(gate));
  auto& subscription = *f.container().subscription();
  auto load = f.start(subscription.loadSubscription());
  f.settle();
  // The load must still be pending here; otherwise the test would only repeat the plain
  // invalidation case above.
  ASSERT_FALSE(load->done);
  f.container().invalidateSubscription();
  gate->open();
  ASSERT_TRUE(f.waitUntil([&] { return load->done; }));
  // The overtaken load still completes, and its caller gets no subscription instead of the late
  // ACTIVE one.
  EXPECT_EQ(*load->value, std::nullopt);
  ASSERT_TRUE(subscription.state().get().hasData());
  EXPECT_FALSE(subscription.state().get().value().has_value());
}

TEST(StateContainerLocale, AnnouncementsFollowTheContainersLocaleInEffect) {
  testkit::StateFixture f;  // the system gives en_US
  // A route, not a single queued reply, since the list is fetched once for each locale.
  f.backend().route("GET", "/announcements", [](const FakeBackend::Request&, const FakeBackend::Params&) {
    return FakeBackend::envelope(200, "ok", Json{{"announcements", Json::array()}});
  });
  auto& announcements = *f.container().announcements();
  EXPECT_EQ(f.container().effectiveLocale().get().languageCode, "en");
  ASSERT_TRUE(f.waitUntil([&] { return announcements.state().get().hasData(); }));

  f.run(f.container().locale()->setLocale("zh-TW"));
  EXPECT_EQ(f.container().effectiveLocale().get().languageCode, "zh");
  // Both conditions are needed: the data from the first fetch could satisfy hasData on its own,
  // and the request count alone does not show that an answer has been taken in.
  ASSERT_TRUE(f.waitUntil([&] { return f.backend().requests().size() >= 2 && announcements.state().get().hasData(); }));
  std::vector<std::string> targets;
  for (const auto& r : f.backend().requests()) {
    if (r.path == "/announcements") targets.push_back(r.target);
  }
  // The system's en_US is sent as "en", while the chosen locale keeps its region. The exact list
  // also rules out a repeated fetch for either locale.
  EXPECT_EQ(targets, (std::vector<std::string>{"/announcements?platform=linux&locale=en",
                                               "/announcements?platform=linux&locale=zh-TW"}));
  EXPECT_EQ(f.container().announcementSeen().get(), f.container().announcementSeen().get());
}

}  // namespace state_container_itest
