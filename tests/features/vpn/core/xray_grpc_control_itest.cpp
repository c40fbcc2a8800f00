// The core control against the fake core run on the adapter's own
// configuration, with nginx as the connectivity-check server.
#include "tests/features/vpn/core/core_itest_support.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "app/features/vpn/core/xray_grpc_control.h"
#include "testing/fake_core_fixture.h"
#include "testing/net_namespace.h"
#include "tests/features/vpn/core/check_server.h"
#include "testing/xray_core_harness.h"

namespace xray_grpc_control_itest {

using namespace talpex;
using namespace talpex::coretest;
using namespace talpex::testnodes;
using testkit::FakeCoreFixture;

namespace {

// Tests the core control end to end: the adapter generates a configuration, the fake core runs it,
// and a local server answers the connectivity checks. Generation also leaves the probe ports,
// credentials and balancer state in the adapter, and its control works from them, so a test
// generates through startCore before it expects a call to succeed. Everything on the client side
// shares one virtual clock, which is why delays and intervals below are exact. Tests change the
// core's lines, observations or availability and watch what the control reports.
const std::string kMain = "p~n1@v4";

class XrayGrpcControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before the check server is created, so that its ports open inside the private
    // namespace.
    testkit::net_namespace::enterPrivate();
    check = std::make_unique<CheckServer>();
    // The probe's TLS context verifies certificates, so without trust in the test's own authority
    // every check would fail.
    check->ca.trustIn(h.tls);
    h.tls.set_verify_mode(asio::ssl::verify_peer);
  }
  // The adapter's configuration for one node, optionally with a Hysteria2
  // backup (a balancer), run by the fake core.
  std::unique_ptr<FakeCoreFixture> startCore(bool withBackup, bool start = true) {
    std::vector<VpnNode> nodes = {realityNode()};
    // The second line is what makes the generated configuration carry a balancer.
    if (withBackup) nodes.push_back(backup(hy2("hy2-n1")));
    const std::string config = loop.run(h.core->generateConfig(nodes[0], nodes)).dump();
    auto core = std::make_unique<FakeCoreFixture>(config);
    // With start false the control already knows the configuration while nothing listens yet.
    if (start) core->start();
    return core;
  }
  std::optional<std::int64_t> probe(const std::string& path, Duration limit = 5s) {
    return loop.run(control().probe(kMain, limit, 3000, check->url(path)));
  }
  XrayGrpcControl& control() { return h.core->grpcControl(); }

  Loop loop;
  // Declared after loop because it is built on that clock; the time limits and the traffic
  // interval then follow loop.clock.advance.
  XrayCoreHarness h{loop.clock};
  std::unique_ptr<CheckServer> check;
};

TEST_F(XrayGrpcControlTest, ProbeThroughTheLinesInbound) {
  // Nothing has been generated, so no port is known for the line and the probe fails before
  // connecting.
  EXPECT_EQ(failureOf([&] { probe("/generate_204"); }), "Bad state: no probe inbound for p~n1@v4");
  // Now the port is known but closed, which gives the second kind of failure.
  auto core = startCore(false, false);
  EXPECT_EQ(failureOf([&] { probe("/generate_204"); })
                .rfind("Bad state: probe inbound 127.0.0.1:39310 unreachable: SocketException: Connection refused", 0),
            0u);
  core->start();
  EXPECT_EQ(probe("/generate_204"), 1);  // 0 ms on the virtual clock reads 1
  EXPECT_EQ(probe("/ok"), 1);
  EXPECT_EQ(probe("/moved"), std::nullopt);  // not followed
  // One connection for each of the three probes since the start; following the redirect could have
  // added a fourth.
  EXPECT_EQ(core->lineConnections(kMain), 3);
  core->setLine(kMain, FakeCoreFixture::Line::dead);
  // A dead line is a result, not an error: the probe returns nothing, whereas an unreachable
  // inbound throws.
  EXPECT_EQ(probe("/generate_204"), std::nullopt);

  // Another run's credentials are refused by the inbound.
  core->setLine(kMain, FakeCoreFixture::Line::alive);
  XrayCoreHarness stranger(loop.clock, 99);
  // With this trust in place the refusal below cannot come from the certificate.
  check->ca.trustIn(stranger.tls);
  const std::vector<VpnNode> nodes = {realityNode()};
  // The stranger needs a build of its own, or its probe would end with "no probe inbound" instead
  // of reaching the core.
  loop.run(stranger.core->generateConfig(nodes[0], nodes));
  EXPECT_EQ(loop.run(stranger.core->control().probe(kMain, 5s, 3000, check->url("/generate_204"))), std::nullopt);
}

TEST_F(XrayGrpcControlTest, AHeldLineTimesOutAtTheLimitAndLeavesNoConnectionOpen) {
  auto core = startCore(false);
  core->setLine(kMain, FakeCoreFixture::Line::hold);
  // The check's own connect limit (10 s) lies past the overall one.
  auto running = loop.start(control().probe(kMain, 4s, 10000, check->url("/generate_204")));
  // The clock may move only once the probe is connected; otherwise the timeout would not show that
  // an open connection gets closed.
  ASSERT_TRUE(testkit::pumpUntil(loop.io, [&] { return core->openConnections("probe~" + kMain) == 1; }));
  loop.clock.advance(4s);
  ASSERT_TRUE(testkit::pumpUntil(loop.io, [&] { return running.done(); }));
  EXPECT_EQ(failureOf([&] { running.get(); }), "TimeoutException after 0:00:04.000000: probe of p~n1@v4");
  // The core sees the close a little later, so the count is awaited and not read at once.
  EXPECT_TRUE(testkit::pumpUntil(loop.io, [&] { return core->openConnections("probe~" + kMain) == 0; }));
  EXPECT_EQ(loop.clock.pendingTimers(), 0u);
}

// Sends one request through the main mixed inbound to nginx.
void browse(unsigned nginxPort) {
  // A separate context with blocking calls: the whole exchange is over on return, without pumping
  // the test's loop.
  asio::io_context io;
  asio::ip::tcp::socket s(io);
  s.connect({asio::ip::make_address("127.0.0.1"), 39302});
  // The full URL in the request line is the form an HTTP proxy expects, and "Connection: close"
  // lets the read below come to an end.
  const std::string req = "GET http://127.0.0.1:" + std::to_string(nginxPort) +
                          "/ok HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  asio::write(s, asio::buffer(req));
  std::string out;
  boost::system::error_code ec;
  // The error code takes the end of file that normally ends this read, which would otherwise be
  // thrown.
  asio::read(s, asio::dynamic_buffer(out), ec);
}

TEST_F(XrayGrpcControlTest, TrafficRatesFromTheCoresCounters) {
  auto core = startCore(false);
  std::vector<TrafficStats> items;
  auto subscription = control().traffic(loop.io.get_executor(), [&](const TrafficStats& s) { items.push_back(s); });
  // Moves the clock by one interval, then pumps until the reading has arrived, since the query
  // itself needs real I/O.
  auto next = [&](Duration after, std::size_t count) {
    loop.clock.advance(after);
    ASSERT_TRUE(testkit::pumpUntil(loop.io, [&] { return items.size() >= count; })) << count;
  };
  ASSERT_TRUE(testkit::pumpUntil(loop.io, [&] { return items.size() == 1; }));
  EXPECT_EQ(items[0], TrafficStats::zero());  // the first query only resets

  EXPECT_EQ(probe("/generate_204"), 1);  // probe and API bytes are not the user's
  next(1s, 2);
  EXPECT_EQ(items[1], TrafficStats::zero());

  browse(check->nginx->port(1));
  next(1s, 3);
  EXPECT_GT(items[2].uploadRate, 0);
  // The page with its headers is larger than the short request, so the two directions cannot have
  // been swapped.
  EXPECT_GT(items[2].downloadRate, items[2].uploadRate);

  // Down: zero every 2 s, one failed call for the run; back: rates every second again.
  EXPECT_EQ(control().failedCalls().get(), 0u);
  core->stop();
  // The last query succeeded, so the next one is still due after 1 s; only its failure stretches
  // the wait to 2 s.
  next(1s, 4);
  EXPECT_EQ(items[3], TrafficStats::zero());
  next(2s, 5);
  EXPECT_EQ(items[4], TrafficStats::zero());
  // Two queries have failed by now, but an unbroken run of failures counts once.
  EXPECT_EQ(control().failedCalls().get(), 1u);
  EXPECT_TRUE(control().failing());
  core->start();
  // The wait in progress was set by a failure, so it still takes 2 s. Its success clears the
  // failing state and brings back the 1 s interval.
  next(2s, 6);
  EXPECT_FALSE(control().failing());
  browse(check->nginx->port(1));
  next(1s, 7);
  EXPECT_GT(items[6].downloadRate, 0);

  subscription.reset();  // stops the wait
  testkit::pumpUntilQuiet(loop.io, std::chrono::milliseconds(20));
  EXPECT_EQ(loop.clock.pendingTimers(), 0u);
  // Longer than either interval, so a query still scheduled would have added an eighth item.
  loop.clock.advance(5s);
  testkit::pumpUntilQuiet(loop.io, std::chrono::milliseconds(20));
  EXPECT_EQ(items.size(), 7u);
}

TEST_F(XrayGrpcControlTest, BalancerQueriesAndTheOverride) {
  auto core = startCore(true);
  EXPECT_EQ(loop.run(control().activeOutboundTag()), kMain);  // the fallback tag
  // Both configured lines are alive, and the backup's 40 ms beats the 90 ms of the main line, so
  // the active tag moves away from the fallback.
  core->observe({{"p~hy2-n1@v4", true, 40}, {kMain, true, 90}, {"p~n1@v6", false, 0}});
  EXPECT_EQ(loop.run(control().activeOutboundTag()), "p~hy2-n1@v4");
  // Only lines that were both asked for and seen alive are returned: p~n1@v6 is dead, "other" was
  // never observed, and the backup was not asked for.
  EXPECT_EQ(loop.run(control().recentDelays({kMain, "p~n1@v6", "other"})),
            (std::vector<std::pair<std::string, std::int64_t>>{{kMain, 90}}));

  loop.run(control().selectOutbound("proxy", "c~n1@h2"));
  EXPECT_EQ(core->overrideTarget(), "c~n1@h2");
  // The override wins over the measured delays until the empty tag clears it.
  EXPECT_EQ(loop.run(control().activeOutboundTag()), "c~n1@h2");
  loop.run(control().selectOutbound("proxy", ""));
  EXPECT_EQ(core->overrideTarget(), "");

  core->failMethod("GetOutboundStatus", 14, "down");
  EXPECT_THROW(loop.run(control().recentDelays({kMain})), XrayGrpcException);
  // The flag follows the latest call: this failure sets it, and the next answered call clears it
  // although GetOutboundStatus would still fail.
  EXPECT_TRUE(control().failing());
  EXPECT_TRUE(loop.run(control().activeOutboundTag()).has_value());  // another call, answered
  EXPECT_FALSE(control().failing());
  core->stop();
  // With the core down, asking for the active tag yields nothing, while selecting one throws, so a
  // caller learns that the switch did not happen.
  EXPECT_EQ(loop.run(control().activeOutboundTag()), std::nullopt);
  EXPECT_THROW(loop.run(control().selectOutbound("proxy", kMain)), SocketError);
}

TEST_F(XrayGrpcControlTest, WithoutABalancerNoApiCallIsMade) {
  auto core = startCore(false, false);  // not even running
  // Returns quietly although the core is down: with a single line there is nothing to select.
  loop.run(control().selectOutbound("proxy", kMain));
  EXPECT_TRUE(loop.run(control().recentDelays({kMain})).empty());
  EXPECT_EQ(loop.run(control().activeOutboundTag()), std::nullopt);  // the core does not answer
  core->start();
  // The only line is known from the generation, yet it is reported as active only once the core
  // answers.
  EXPECT_EQ(loop.run(control().activeOutboundTag()), kMain);
  // Counts cannot be negative, so a sum of 0 means that none of the three methods was called.
  EXPECT_EQ(core->calls("GetBalancerInfo") + core->calls("OverrideBalancerTarget") + core->calls("GetOutboundStatus"), 0);
}

}  // namespace

}  // namespace xray_grpc_control_itest
