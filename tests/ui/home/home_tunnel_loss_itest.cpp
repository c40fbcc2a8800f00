// A tunnel lost under the home screen, with real peers: svc_host running the
// stand-in worker with the fake core as `xray`, the real core control and
// its traffic stream, in a private network namespace on the virtual clock.
// A core killed while connected is found within seconds and says why on
// screen; a stream that fails while the core runs keeps the tunnel.
#include <gtest/gtest.h>

#include <signal.h>

#include "testing/net_namespace.h"
#include "testing/tunnel_worker_rig.h"
#include "tests/ui/home/home_fixture.h"

namespace talpex::hometest {
namespace home_tunnel_loss_itest {
namespace {

// First of the fixture's bases: every peer and thread the fixture starts
// (the fake backend among them) lives in the private namespace.
struct InPrivateNetwork {
  InPrivateNetwork() { testkit::net_namespace::enterPrivate(); }
};

class HomeTunnelLoss : private InPrivateNetwork, public HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    rig = std::make_unique<testkit::TunnelWorkerRig>();
    tunnelSide = [this] { return rig->collaborators(*harness.core, telemetry); };
  }
  void TearDown() override {
    HomeFixture::TearDown();
    rig.reset();
    sf.settle();
  }

  // The home page over the providers' own traffic stream (the real core
  // control), its start-up work done with the worker already up.
  void openOverTheRealCore() {
    signIn();
    sf.run(sf.settings().setAutoConnect(false));
    sf.run(rig->starter()->ensureRunning());
    HomeParts p = homeParts();
    p.traffic = nullptr;
    home = HomeController::create(std::move(p));
    home->firstFrame();
    ASSERT_TRUE(sf.waitUntil([&] { return saidStartingWith("_initApp: nodes loaded, considering autoConnect"); }));
  }
  bool saidStartingWith(const std::string& prefix) const {
    return std::any_of(console.begin(), console.end(), [&](const std::string& l) { return l.starts_with(prefix); });
  }
  // Moves virtual time on in small steps until `done` holds or `limit` has passed; the time it took.
  std::optional<Duration> within(Duration limit, const std::function<bool()>& done) {
    const auto from = sf.clock().steadyNow();
    while (!done()) {
      if (sf.clock().steadyNow() - from >= limit) return std::nullopt;
      sf.advance(std::chrono::milliseconds(100));
    }
    return sf.clock().steadyNow() - from;
  }
  bool connect() {
    auto toggle = sf.start(HomeControllerPeer::onToggleConnection(*home));
    return within(std::chrono::seconds(40), [&] { return toggle->done; }).has_value() &&
           status() == VpnStatus::connected;
  }

  std::unique_ptr<testkit::TunnelWorkerRig> rig;
};

TEST_F(HomeTunnelLoss, AKilledCoreShowsWithinSecondsAndAFailingStreamAloneKeepsTheTunnel) {
  openOverTheRealCore();
  ASSERT_TRUE(connect());
  ASSERT_EQ(rig->corePids().size(), 1u);
  const auto core = rig->corePids().front();
  messages.clear();

  // The counters fail while the core runs: the worker says it runs, so the tunnel stays.
  rig->core().failMethod("QueryStats", 14, "unavailable");
  const int polls = rig->core().calls("QueryStats");
  EXPECT_FALSE(within(std::chrono::seconds(6), [&] { return status() != VpnStatus::connected; }));
  EXPECT_GE(rig->core().calls("QueryStats"), polls + 2) << "the stream went on failing";
  EXPECT_EQ(rig->corePids(), std::vector<pid_t>{core});
  EXPECT_TRUE(messages.empty());
  rig->core().clearMethod("QueryStats");
  const int failedPolls = rig->core().calls("QueryStats");
  ASSERT_TRUE(within(std::chrono::seconds(5), [&] { return rig->core().calls("QueryStats") > failedPolls; }))
      << "the stream answers again";

  ASSERT_EQ(::kill(core, SIGKILL), 0);
  const auto seen = within(std::chrono::seconds(5), [&] { return status() == VpnStatus::error; });
  ASSERT_TRUE(seen) << "still " << static_cast<int>(status()) << " 5 s after the core was killed";
  EXPECT_EQ(notifier().state().error(), "Connection lost: VPN core stopped unexpectedly");
  sf.settle();
  EXPECT_EQ(messages, (std::vector<TransientMessage>{
                          {UiText::verbatim("Connection lost: VPN core stopped unexpectedly"), TransientMessage::Tone::plain}}));
  EXPECT_FALSE(shown().on);
  EXPECT_EQ(native.tray.icon, TrayManager::kIconDisconnected);
}

}  // namespace
}  // namespace home_tunnel_loss_itest
}  // namespace talpex::hometest
