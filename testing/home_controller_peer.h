#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "app/ui/home/home_controller.h"
#include "testing/subscription_watch_peer.h"

namespace talpex {

// What tests reach inside HomeController: the steps its intents and events
// start, to be awaited, its subscription watch and its control state.
struct HomeControllerPeer {
  static Task<void> onToggleConnection(HomeController& home) { return home._onToggleConnection(); }
  static Task<void> onProtocolSelected(HomeController& home, std::string value) {
    return home._onProtocolSelected(std::move(value));
  }
  static Task<void> openUrlWithSso(HomeController& home) { return home._openUrlWithSso(); }
  static Task<void> runSubscriptionCheck(HomeController& home) { return home._watch->check(); }
  static SubscriptionWatch& watch(HomeController& home) { return *home._watch; }
  static bool pendingAutoConnect(const HomeController& home) { return home._pendingAutoConnect; }
  static const std::set<std::int64_t>& autoPopped(const HomeController& home) {
    return home._announcements.autoPopped();
  }
};

}  // namespace talpex
