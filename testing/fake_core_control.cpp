/*
 * Gives the test a traffic stream it drives itself: opening one stores the listener in `emit` and
 * returns a handle that counts in `live` until it is destroyed. The remaining calls finish at once
 * with empty answers.
 */
#include "testing/fake_core_control.h"

namespace talpex::testkit {

namespace {

struct ControlSubscription final : TrafficSubscription {
  // The counter is held by reference, so the handle must be destroyed before the FakeCoreControl
  // it came from.
  explicit ControlSubscription(int& live) : live(live) { ++live; }
  ~ControlSubscription() override { --live; }
  int& live;
};

}  // namespace

std::unique_ptr<TrafficSubscription> FakeCoreControl::traffic(Executor, TrafficListener listener) {
  ++opened;
  // A second stream replaces the first one's listener while both handles still count: after two
  // opens and one handle dropped, `opened` is 2 and `live` is 1.
  emit = std::move(listener);
  return std::make_unique<ControlSubscription>(live);
}

Task<std::optional<std::int64_t>> FakeCoreControl::probe(std::string, Duration, std::int64_t, std::string) {
  co_return std::nullopt;
}

Task<std::vector<std::pair<std::string, std::int64_t>>> FakeCoreControl::recentDelays(std::vector<std::string>) {
  co_return std::vector<std::pair<std::string, std::int64_t>>{};
}

Task<std::optional<std::string>> FakeCoreControl::activeOutboundTag(Duration) { co_return std::nullopt; }

Task<void> FakeCoreControl::selectOutbound(std::string, std::string) { co_return; }

}  // namespace talpex::testkit
