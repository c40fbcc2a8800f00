// Whether a core holds the ports its configuration names, from the
// machine's listeners; and which ports a pinned configuration names.
#include "worker/core_ports.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/runtime/errors.h"

namespace talpex {
namespace core_ports_test {
namespace {

using core_ports::Verdict;
using tcp_listeners::Listener;

constexpr uid_t kCore = 1000;
constexpr uid_t kOther = 65534;

Listener at(const std::string& host, std::uint16_t port, uid_t uid, std::uint64_t inode) {
  return {*tcp_listeners::addressOf(host), port, uid, inode};
}

const std::vector<core_ports::Port> kPorts = core_ports::of({{"127.0.0.1", 39303}, {"127.0.0.1", 39302}});

TEST(CorePorts, AStartIsAnsweredOnlyOnceEveryPortIsTheCoresOwn) {
  struct Case {
    std::string name;
    std::vector<Listener> before, now;
    Verdict verdict;
    std::string endpoint;
  };
  const Listener api = at("127.0.0.1", 39303, kCore, 1);
  const Listener mixed = at("127.0.0.1", 39302, kCore, 2);
  const std::vector<Case> cases = {
      {"both the core's", {}, {api, mixed}, Verdict::listening, ""},
      {"the API alone yet", {}, {api}, Verdict::waiting, "127.0.0.1:39302"},
      {"nothing yet", {}, {}, Verdict::waiting, "127.0.0.1:39303"},
      {"another uid at the API", {}, {at("127.0.0.1", 39303, kOther, 3), mixed}, Verdict::held, "127.0.0.1:39303"},
      {"another uid at the mixed port", {}, {api, at("127.0.0.1", 39302, kOther, 3)}, Verdict::held, "127.0.0.1:39302"},
      // The core's own uid, but there before the core: the user's other program.
      {"the same uid from before", {mixed}, {api, mixed}, Verdict::held, "127.0.0.1:39302"},
      // A wildcard of another uid takes the port only while the core has no
      // listener at its address (which it cannot get while the wildcard
      // listens, unless that is an IPv6-only one).
      {"another uid's wildcard", {}, {api, at("0.0.0.0", 39302, kOther, 3)}, Verdict::waiting, "127.0.0.1:39302"},
      {"beside the core's own", {}, {api, mixed, at("::", 39302, kOther, 3)}, Verdict::listening, ""},
      {"at another port or address", {}, {api, at("127.0.0.2", 39302, kOther, 3), at("127.0.0.1", 1, kOther, 4)},
       Verdict::waiting, "127.0.0.1:39302"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto look = core_ports::look(kPorts, kCore, core_ports::before(kPorts, c.before), c.now);
    EXPECT_EQ(look.verdict, c.verdict);
    EXPECT_EQ(look.endpoint, c.endpoint);
  }
}

TEST(CorePorts, APortIsTakenByWhoeverListensAtItOrAWildcardOfItsFamily) {
  EXPECT_EQ(core_ports::taken(kPorts, {at("0.0.0.0", 39302, kOther, 1)}), "127.0.0.1:39302");
  EXPECT_EQ(core_ports::taken(kPorts, {at("::", 39303, kOther, 1)}), "127.0.0.1:39303");
  EXPECT_EQ(core_ports::taken(kPorts, {at("127.0.0.2", 39302, kOther, 1), at("::1", 39302, kOther, 2)}), std::nullopt);
  const auto v6 = core_ports::of({{"::1", 39302}});
  EXPECT_EQ(core_ports::taken(v6, {at("0.0.0.0", 39302, kOther, 1)}), std::nullopt);
  EXPECT_EQ(core_ports::taken(v6, {at("::", 39302, kOther, 1)}), "[::1]:39302");

  // Of the listeners now, those that are not the core's.
  const auto others = core_ports::others(kCore, {7}, {at("127.0.0.1", 1, kCore, 6), at("127.0.0.1", 2, kCore, 7),
                                                     at("127.0.0.1", 3, kOther, 8)});
  ASSERT_EQ(others.size(), 2u);
  EXPECT_EQ(others[0].inode, 7u);
  EXPECT_EQ(others[1].inode, 8u);
  EXPECT_EQ(core_ports::heldText("[::1]:39302"), "port [::1]:39302 is held by another program");
}

TEST(CorePorts, ThePortsOfAPinnedConfigurationAreTheApisThenEachInboundsWithAPort) {
  const auto pinned = core_config_pins::apply(
      Json{{"api", {{"listen", "localhost:39303"}}},
           {"inbounds",
            {{{"tag", "tun-in"}, {"protocol", "tun"}, {"port", 1}},
             {{"tag", "mixed-main"}, {"listen", "127.0.0.1"}, {"port", 39302}},
             {{"tag", "probe"}, {"listen", "::1"}, {"port", "40000"}},
             {{"tag", "no-port"}, {"listen", "127.0.0.1"}}}}},
      {});
  std::vector<std::string> endpoints;
  for (const auto& p : core_ports::of(pinned.ports)) endpoints.push_back(tcp_listeners::endpoint(p.address, p.port));
  EXPECT_EQ(endpoints, (std::vector<std::string>{"127.0.0.1:39303", "127.0.0.1:39302", "[::1]:40000"}));

  // A port the worker could not check is refused.
  for (const Json& port : {Json("1000-2000"), Json(0), Json(70000), Json(-1), Json(1.5), Json("env:PORT")}) {
    const Json config = {{"api", {{"listen", "127.0.0.1:39303"}}},
                         {"inbounds", {{{"tag", "m"}, {"listen", "127.0.0.1"}, {"port", port}}}}};
    try {
      core_config_pins::apply(config, {});
      ADD_FAILURE() << port.dump();
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), "inbound m has no single valid port: " + port.dump());
    }
  }
}

}  // namespace
}  // namespace core_ports_test
}  // namespace talpex
