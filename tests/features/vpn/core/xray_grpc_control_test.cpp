// The control's pure decisions: which counters are the user's traffic, and
// which tag the core routes through.
#include <gtest/gtest.h>

#include "app/features/vpn/core/xray_grpc_control.h"

namespace xray_grpc_control_test {

using namespace talpex;

// Calls two functions of XrayGrpcControl directly with hand-made values, so neither a running core
// nor a connection is needed. One test passes named counters to the traffic sum, the other passes
// a balancer record and a fallback tag to the choice of the active tag.
TEST(XrayGrpcControl, TrafficSumsLeaveOutProbeAndApiCounters) {
  // Uplink is 10 + 1 = 11 and downlink is 20. The counters to be left out carry 1000, so one that
  // slipped in would be plain in the total. The last entry ends in neither uplink nor downlink.
  const XrayStats stats = {{"inbound>>>mixed-main>>>traffic>>>uplink", 10},
                           {"inbound>>>mixed-main>>>traffic>>>downlink", 20},
                           {"inbound>>>tun-in>>>traffic>>>uplink", 1},
                           {"inbound>>>probe~p~n1@v4>>>traffic>>>uplink", 1000},
                           {"inbound>>>api>>>traffic>>>downlink", 1000},
                           {"inbound>>>mixed-in>>>traffic>>>other", 1000}};
  EXPECT_EQ(XrayGrpcControl::sumTraffic(stats), (std::pair<std::int64_t, std::int64_t>{11, 20}));
}

TEST(XrayGrpcControl, ActiveTagPrecedence) {
  struct Case {
    const char* name;
    XrayBalancerInfo info;
    std::optional<std::string> fallback;
    std::optional<std::string> want;
  };
  // The order is override, first non-empty principle target, then fallback. An empty string counts
  // as absent at each step, so an empty fallback ends as nullopt and not as an empty tag.
  const std::vector<Case> cases = {
      {"override first", {"c~x@h2", {"p~a@v4"}}, "p~f@v4", "c~x@h2"},
      {"empty principle target skipped", {"", {"", "p~b@v4"}}, "p~f@v4", "p~b@v4"},
      {"fallback tag", {"", {}}, "p~f@v4", "p~f@v4"},
      {"empty fallback tag", {"", {""}}, "", std::nullopt},
      {"nothing", {"", {}}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(XrayGrpcControl::pickActive(c.info, c.fallback), c.want) << c.name;
}

}  // namespace xray_grpc_control_test
