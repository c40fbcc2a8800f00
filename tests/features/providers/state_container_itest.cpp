// Invalidating the subscription through the container, over the real client
// and the fake backend: a loaded one is dropped, and an answer that arrives
// after the invalidation does not bring it back.
#include <gtest/gtest.h>

#include "testing/state_fixture.h"

using namespace talpex;
using testkit::FakeBackend;

namespace {

const Json kActive{{"status", "ACTIVE"}};

}  // namespace

TEST(StateContainerSubscription, InvalidationDropsTheLoadedSubscription) {
  testkit::StateFixture f;
  f.container().invalidateSubscription();  // nothing made yet: nothing to drop
  f.backend().queue("GET", "/subscription", FakeBackend::envelope(200, "ok", kActive));
  auto& subscription = *f.container().subscription();
  EXPECT_EQ(f.container().subscription().get(), &subscription);
  ASSERT_TRUE(f.run(subscription.loadSubscription()).has_value());
  ASSERT_TRUE(subscription.state().get().hasData());
  ASSERT_TRUE(subscription.state().get().value().has_value());

  f.container().invalidateSubscription();
  ASSERT_TRUE(subscription.state().get().hasData());
  EXPECT_FALSE(subscription.state().get().value().has_value());
  EXPECT_FALSE(subscription.lastLoadFailed());
}

TEST(StateContainerSubscription, AnAnswerHeldAcrossTheInvalidationIsNotShown) {
  testkit::StateFixture f;
  auto gate = std::make_shared<FakeBackend::Gate>();
  f.backend().queue("GET", "/subscription", FakeBackend::envelope(200, "ok", kActive).after(gate));
  auto& subscription = *f.container().subscription();
  auto load = f.start(subscription.loadSubscription());
  f.settle();
  ASSERT_FALSE(load->done);
  f.container().invalidateSubscription();
  gate->open();
  ASSERT_TRUE(f.waitUntil([&] { return load->done; }));
  EXPECT_EQ(*load->value, std::nullopt);
  ASSERT_TRUE(subscription.state().get().hasData());
  EXPECT_FALSE(subscription.state().get().value().has_value());
}
