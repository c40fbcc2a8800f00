// The tunnel bridge against the real worker side: svc_host started by the
// service starter's direct launch, the stand-in worker, and the fake core
// run by it as `xray`, all inside a private network namespace.
#include <cstdlib>

#include <gtest/gtest.h>

#include "app/core/utils/ui_log.h"
#include "app/features/vpn/providers/vpn_service.h"
#include "app/platform/linux/gnome_proxy_settings.h"
#include "testing/loop_pump.h"
#include "testing/net_namespace.h"
#include "testing/run_task.h"
#include "testing/scripted_server.h"
#include "testing/tcp_round_trip.h"
#include "testing/tunnel_worker_rig.h"
#include "testing/xray_core_harness.h"

namespace talpex {
namespace vpn_service_worker_itest {
namespace {

using Scheme = ProxySettings::Scheme;
using Endpoint = ProxySettings::Endpoint;

const Endpoint kUsers{"10.1.2.3", 3128};

class VpnServiceWorkerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ::setenv("GSETTINGS_BACKEND", "memory", 1); }
  void SetUp() override {
    testkit::net_namespace::enterPrivate();
    rig = std::make_unique<testkit::TunnelWorkerRig>();
    UiLog::configure({dir / "log"}, Clock::system());
    store.setMode("manual");
    store.setEndpoint(Scheme::http, kUsers);
    store.setEndpoint(Scheme::https, std::nullopt);
    store.sync();
  }
  void TearDown() override {
    EXPECT_TRUE(testkit::drain(io));
    rig.reset();
    UiLog::restoreDefaults();
  }

  VpnService service() { return VpnService(rig->collaborators(*harness.core, telemetry)); }
  std::optional<Endpoint> httpProxy() { return store.mode() == "manual" ? store.endpoint(Scheme::http) : std::nullopt; }

  testkit::TempDir dir{"talpex-bridge-e2e"};
  std::unique_ptr<testkit::TunnelWorkerRig> rig;
  asio::io_context io;
  coretest::XrayCoreHarness harness;
  NodeTelemetry telemetry{Clock::system()};
  GnomeProxySettings store;
};

TEST_F(VpnServiceWorkerTest, StartCarriesTrafficStatusSeesItStopPutsTheUsersProxyBack) {
  testkit::ScriptedServer site(testkit::ScriptedServer::answersOk(), "127.0.0.2", 8080);
  auto s = service();
  const std::vector<VpnNode> nodes = {coretest::realityNode()};
  testkit::runTask(io, s.startVpn(nodes[0], nodes));
  EXPECT_TRUE(s.isRunning());
  EXPECT_TRUE(s.isDegraded());  // the stand-in brings up no adapter
  const auto proxy = httpProxy();
  ASSERT_EQ(proxy, (Endpoint{"127.0.0.1", 39302}));
  ASSERT_EQ(rig->corePids().size(), 1u);

  // A request as the desktop sends it through the proxy it was given.
  const std::string reply = testkit::tcpRoundTrip(
      proxy->host, proxy->port, "GET http://127.0.0.2:8080/ HTTP/1.1\r\nHost: 127.0.0.2:8080\r\n\r\n");
  EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK", 0), 0u) << reply;
  EXPECT_EQ(reply.substr(reply.size() - 2), "ok");
  EXPECT_EQ(site.connections(), 1);
  // The core's script socket came through svc_host and the worker.
  EXPECT_EQ(rig->core().connections("mixed-main"), 1);

  EXPECT_TRUE(testkit::runTask(io, s.checkStatus()));
  EXPECT_TRUE(s.isDegraded());

  testkit::runTask(io, s.stopVpn());
  EXPECT_FALSE(s.isRunning());
  EXPECT_EQ(httpProxy(), kUsers);
  EXPECT_TRUE(rig->corePids().empty());
  EXPECT_FALSE(testkit::runTask(io, s.checkStatus()));
  EXPECT_FALSE(s.isRunning());
  EXPECT_EQ(httpProxy(), kUsers);
}

}  // namespace
}  // namespace vpn_service_worker_itest
}  // namespace talpex
