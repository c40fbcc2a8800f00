// Starting and stopping the tunnel against the real worker side (svc_host,
// the stand-in worker and the fake core as `xray`, in a private network
// namespace; needs root), with installed rule files of realistic size
// (geosite.dat 10 MB, geoip.dat 4 MB) that every generation copies:
//   BridgeCycle        VpnService::startVpn + stopVpn: configuration, service check,
//                      start command, desktop proxy on; proxy back, stop command
//   PlainPipeCycle     NamedPipeClient start + stop exchanges with the same
//                      configuration over the same socket, nothing else
// Both include the worker starting the core and waiting for its control API,
// and ending it again. The gap between them splits into
//   DurableWrites      what a BridgeCycle writes through to the disk before it goes
//                      on: the two rule-file copies, the desktop proxy's snapshot
//                      and the log lines (each flushed on the calling thread)
// and the rest: compare BridgeCycle - DurableWrites with PlainPipeCycle.
// The bridge's own steps, alone:
//   GenerateConfig     XrayCore::generateConfig (rule data read and copied, configuration built)
//   ServiceCheck       WindowsServiceManager::ensureRunning with the host running
//   DesktopProxyOnOff  WindowsSystemProxy enable + disableIfOurs (GSettings memory backend)
//   LogLine            one UiLog line
// Run with --benchmark_repetitions=9 and compare medians.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/core/runtime/atomic_file.h"
#include "app/core/utils/ui_log.h"
#include "app/features/vpn/core/core_contract.h"
#include "app/features/vpn/providers/vpn_service.h"
#include "testing/loop_pump.h"
#include "testing/net_namespace.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"
#include "testing/tunnel_worker_rig.h"
#include "testing/xray_core_harness.h"

using namespace talpex;

namespace {

// What one cycle writes through: seven log lines (two of the start, two of
// the stop, the desktop proxy's two and the adapter probe's after a
// degraded start), the two rule-file copies and the desktop proxy's
// snapshot twice (on and back).
constexpr int kLogLinesPerCycle = 7;
constexpr int kSnapshotsPerCycle = 2;

// The worker side, the proxy core adapter over a settings store of its own,
// and the bridge; made once, on first use, and kept for the whole run.
struct Setup {
  testkit::TempDir dir{"talpex-bench-tunnel"};
  std::unique_ptr<testkit::TunnelWorkerRig> rig;
  std::unique_ptr<coretest::XrayCoreHarness> harness;
  NodeTelemetry telemetry{Clock::system()};
  asio::io_context io;
  std::unique_ptr<VpnService> service;
  std::shared_ptr<const NamedPipeClient> pipe;
  std::shared_ptr<WindowsSystemProxy> proxy;
  std::vector<VpnNode> nodes{coretest::realityNode()};
  Json config;

  Setup() {
    testkit::net_namespace::enterPrivate();
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    rig = std::make_unique<testkit::TunnelWorkerRig>();
    UiLog::configure({dir / "log"}, Clock::system());
    harness = std::make_unique<coretest::XrayCoreHarness>();
    harness->useRealisticRuleFiles();
    VpnService::Collaborators c = rig->collaborators(*harness->core, telemetry);
    pipe = c.pipe;
    proxy = c.proxy;
    service = std::make_unique<VpnService>(std::move(c));
    config = testkit::runTask(io, harness->core->generateConfig(nodes[0], nodes));
    // The host is launched once, outside the measured cycles.
    testkit::runTask(io, rig->starter()->ensureRunning());
  }
  ~Setup() {
    testkit::drain(io);
    harness.reset();
    rig.reset();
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

void BM_DurableWrites(benchmark::State& state) {
  Setup& s = Setup::get();
  const auto installed = s.harness->assets.installedRules;
  const std::string geosite = *atomic_file::read(installed / std::string(core_contract::geositeFile));
  const std::string geoip = *atomic_file::read(installed / std::string(core_contract::geoipFile));
  const auto copies = s.dir / "durable";
  const std::string snapshot = R"({"mode":"none","http":null,"https":null,"socks":null,"ignoreHosts":[]})";
  for (auto _ : state) {
    atomic_file::write(copies / std::string(core_contract::geositeFile), geosite, 0600);
    atomic_file::write(copies / std::string(core_contract::geoipFile), geoip, 0600);
    for (int i = 0; i < kSnapshotsPerCycle; ++i) atomic_file::write(copies / "system-proxy.json", snapshot, 0600);
    for (int i = 0; i < kLogLinesPerCycle; ++i) UiLog::log("bench: one line of the diagnostic log");
  }
}
BENCHMARK(BM_DurableWrites)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GenerateConfig(benchmark::State& state) {
  Setup& s = Setup::get();
  for (auto _ : state) {
    benchmark::DoNotOptimize(testkit::runTask(s.io, s.harness->core->generateConfig(s.nodes[0], s.nodes)));
  }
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
