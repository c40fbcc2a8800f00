// Starting and stopping the tunnel against the real worker side (svc_host,
// the stand-in worker and the fake core as `xray`, in a private network
// namespace; needs root):
//   BridgeCycle        VpnService::startVpn + stopVpn: configuration, service check,
//                      start command, desktop proxy on; proxy back, stop command
//   PlainPipeCycle     NamedPipeClient start + stop exchanges with the same
//                      configuration over the same socket, nothing else
// Both include the worker starting the core and waiting for its control API,
// and ending it again. The bridge's own steps, alone:
//   GenerateConfig     XrayCore::generateConfig (rule data copied, configuration built)
//   ServiceCheck       WindowsServiceManager::ensureRunning with the host running
//   DesktopProxyOnOff  WindowsSystemProxy enable + disableIfOurs (GSettings memory backend)
//   LogLine            one UiLog line (a cycle writes six, the adapter probe a seventh)
// Run with --benchmark_repetitions=9 and compare medians.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include <boost/asio/ssl/context.hpp>

#include "app/core/utils/ui_log.h"
#include "app/features/vpn/core/config_generator.h"
#include "app/features/vpn/core/xray_core.h"
#include "app/features/vpn/providers/vpn_service.h"
#include "app/platform/linux/launch_at_startup.h"
#include "app/platform/linux/linux_data_protection.h"
#include "app/core/runtime/seeded_random.h"
#include "app/core/utils/settings_service.h"
#include "testing/loop_pump.h"
#include "testing/net_namespace.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"
#include "testing/tunnel_worker_rig.h"

using namespace talpex;

namespace {

VpnNode benchNode() {
  VpnNode n;
  n.id = "n1";
  n.name = "n1";
  n.address = "203.0.113.10";
  n.port = 443;
  n.protocol = "vless";
  n.vlessUuid = "uuid-n1";
  n.serverName = "www.example.com";
  n.publicKey = "PUBKEY";
  n.shortId = "ab12";
  return n;
}

// The worker side, the proxy core adapter over a settings store of its own,
// and the bridge; made once, on first use, and kept for the whole run.
struct Setup {
  testkit::TempDir dir{"talpex-bench-tunnel"};
  std::unique_ptr<testkit::TunnelWorkerRig> rig;
  std::shared_ptr<Preferences> prefs = Preferences::openFile(dir / "talpex" / "preferences.json");
  std::shared_ptr<const DataProtection> protection =
      std::make_shared<LinuxDataProtection>(dir / "talpex" / "keys" / "user.key");
  LaunchAtStartup launch{dir / "autostart"};
  SettingsService settings{[this] { return prefs; }, protection, launch};
  SeededRandom random{7};
  asio::ssl::context tls{asio::ssl::context::tls_client};
  std::unique_ptr<XrayCore> core;
  NodeTelemetry telemetry{Clock::system()};
  asio::io_context io;
  std::unique_ptr<VpnService> service;
  std::shared_ptr<const NamedPipeClient> pipe;
  std::shared_ptr<WindowsSystemProxy> proxy;
  std::vector<VpnNode> nodes{benchNode()};
  Json config;

  Setup() {
    testkit::net_namespace::enterPrivate();
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    rig = std::make_unique<testkit::TunnelWorkerRig>();
    UiLog::configure({dir / "log"}, Clock::system());
    testkit::runTask(settings.init());
    ConfigGenerator::setAssetReaderForTesting([](const std::string& path) -> std::string {
      if (path == ConfigGenerator::domainSuffixAsset) return R"(["asset.example"])";
      return "rule-bytes:" + path;
    });
    XrayCore::Options options;
    options.rulesFolder = dir / "rules";
    options.ipv6Check = []() -> Task<bool> { co_return false; };
    options.connectivityCheckUrl = "https://check.example/generate_204";
    core = std::make_unique<XrayCore>(
        settings, Clock::system(), random, [](const std::string&) {}, tls, options);
    VpnService::Collaborators c = rig->collaborators(*core, telemetry);
    pipe = c.pipe;
    proxy = c.proxy;
    service = std::make_unique<VpnService>(std::move(c));
    config = testkit::runTask(io, core->generateConfig(nodes[0], nodes));
    // The host is launched once, outside the measured cycles.
    testkit::runTask(io, rig->starter()->ensureRunning());
  }
  ~Setup() {
    testkit::drain(io);
    rig.reset();
    ConfigGenerator::setAssetReaderForTesting({});
    UiLog::restoreDefaults();
  }
  static Setup& get() {
    static Setup setup;
    return setup;
  }
};

void BM_BridgeCycle(benchmark::State& state) {
  Setup& s = Setup::get();
  for (auto _ : state) {
    testkit::runTask(s.io, s.service->startVpn(s.nodes[0], s.nodes));
    testkit::runTask(s.io, s.service->stopVpn());
    // The adapter probe of a degraded start runs on its own; let it end outside the clock.
    state.PauseTiming();
    testkit::drain(s.io);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BridgeCycle)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainPipeCycle(benchmark::State& state) {
  Setup& s = Setup::get();
  for (auto _ : state) {
    Json start;
    start["cmd"] = "start";
    start["config"] = s.config;
    testkit::runTask(s.io, s.pipe->send(std::move(start), VpnService::kStartOpen, VpnService::kStartReply));
    Json stop;
    stop["cmd"] = "stop";
    testkit::runTask(s.io, s.pipe->send(std::move(stop), VpnService::kStopOpen, VpnService::kStopReply));
  }
}
BENCHMARK(BM_PlainPipeCycle)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GenerateConfig(benchmark::State& state) {
  Setup& s = Setup::get();
  for (auto _ : state) benchmark::DoNotOptimize(testkit::runTask(s.io, s.core->generateConfig(s.nodes[0], s.nodes)));
}
BENCHMARK(BM_GenerateConfig)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ServiceCheck(benchmark::State& state) {
  Setup& s = Setup::get();
  const auto starter = s.rig->starter();
  for (auto _ : state) testkit::runTask(s.io, starter->ensureRunning());
}
BENCHMARK(BM_ServiceCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DesktopProxyOnOff(benchmark::State& state) {
  Setup& s = Setup::get();
  for (auto _ : state) {
    testkit::runTask(s.io, s.proxy->enable());
    testkit::runTask(s.io, s.proxy->disableIfOurs());
  }
}
BENCHMARK(BM_DesktopProxyOnOff)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LogLine(benchmark::State& state) {
  Setup::get();
  for (auto _ : state) UiLog::log("bench: one line of the diagnostic log");
}
BENCHMARK(BM_LogLine)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
