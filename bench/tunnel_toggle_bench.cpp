// Switching the tunnel on against the real worker side (svc_host, the
// stand-in worker and the fake core as `xray`, TunnelWorkerRig, in a private
// network namespace; needs root), with installed rule files of realistic
// size (geosite.dat 10 MB, geoip.dat 4 MB) that every generation copies:
//   ToggleToConnected  toggleConnection() posted to the engine loop from this
//                      thread, until this thread holds the `connected` copy of
//                      the state (configuration, settings writes, pipe start,
//                      desktop proxy, state publication)
//   BareStart          one NamedPipeClient start with the same configuration,
//                      until its reply
// The gap between them splits into
//   DurableWrites      what a connect writes through to the disk before it goes
//                      on: the two settings writes of the running configuration,
//                      the two rule-file copies, the desktop proxy's snapshot and
//                      the log lines (each flushed on the calling thread)
// and the rest: compare ToggleToConnected - DurableWrites with BareStart.
//   ConfigAndRecord    the client-side steps before the pipe start: the
//                      configuration build (rule data read and copied) and the
//                      two settings writes of the running configuration
//   DesktopProxyOn     pointing the desktop proxy at the core's mixed proxy
//                      (GSettings, memory backend), as after a system-proxy reply
// Stops are not timed. Compare the medians: `--benchmark_repetitions=9`.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>

#include "app/core/ipc/named_pipe_client.h"
#include "app/core/runtime/atomic_file.h"
#include "app/core/runtime/engine_loop.h"
#include "app/core/runtime/spawn.h"
#include "app/core/utils/ui_log.h"
#include "app/features/vpn/core/core_contract.h"
#include "app/features/vpn/providers/vpn_notifier.h"
#include "testing/net_namespace.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"
#include "testing/tunnel_worker_rig.h"
#include "testing/xray_core_harness.h"

using namespace talpex;

namespace {

// What one connect writes through: five log lines (the toggle's, two of the
// start, the desktop proxy's and the adapter probe's after a degraded
// start), the two settings writes of the running configuration, the two
// rule-file copies and the desktop proxy's snapshot.
constexpr int kLogLinesPerConnect = 5;

// The engine side and the worker side, made once for the run.
struct Rig {
  testkit::TempDir dir{"talpex-toggle-bench"};
  std::unique_ptr<testkit::TunnelWorkerRig> worker;
  std::unique_ptr<coretest::XrayCoreHarness> harness;
  NodeTelemetry telemetry{Clock::system()};
  std::unique_ptr<VpnService> service;

  EngineLoop loop;
  std::shared_ptr<VpnNotifier> notifier;
  ListenHandle watch;
  std::mutex lock;
  std::condition_variable changed;
  VpnStatus seen = VpnStatus::disconnected;  // this thread's copy
  std::vector<VpnNode> nodes = {coretest::realityNode()};
  Json config;

  Rig() {
    testkit::net_namespace::enterPrivate();
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    worker = std::make_unique<testkit::TunnelWorkerRig>();
    UiLog::configure({dir / "log"}, Clock::system());
    harness = std::make_unique<coretest::XrayCoreHarness>();
    harness->useRealisticRuleFiles();
    config = testkit::runTask(harness->core->generateConfig(nodes[0], nodes));
    service = std::make_unique<VpnService>(worker->collaborators(*harness->core, telemetry));
    // The host is launched once, outside the measured toggles.
    testkit::runTask(worker->starter()->ensureRunning());

    loop.start();
    onLoop([this] {
      VpnNotifier::Collaborators n;
      n.service = service.get();
      n.settings = &harness->settings;
      n.core = harness->core.get();
      n.telemetry = &telemetry;
      n.activeOutboundTag = []() -> Task<std::optional<std::string>> { co_return std::nullopt; };
      notifier = VpnNotifier::create(
          loop.executor(), Clock::system(), [](const std::string&) {}, std::move(n));
      notifier->selectNode(nodes[0]);
      // The GUI side's copy: taken on the engine thread, read on this one.
      watch = notifier->listen([this](const VpnState&, const VpnState& next) {
        std::lock_guard guard(lock);
        seen = next.status();
        changed.notify_all();
      });
    });
  }

  ~Rig() {
    onLoop([this] {
      watch.reset();
      notifier->dispose();
    });
    testkit::runTask(service->stopVpn());
    loop.stop();
    harness.reset();
    worker.reset();
    UiLog::restoreDefaults();
  }

  void onLoop(std::function<void()> fn) {
    std::promise<void> done;
    loop.post([&] {
      fn();
      done.set_value();
    });
    done.get_future().wait();
  }

  void toggle() {
    loop.post([this] { spawn::start(loop.executor(), notifier->toggleConnection()); });
  }
  // Toggles and waits until the switch (the stop included) is done.
  void toggleAndWait() {
    std::promise<void> done;
    loop.post([&] {
      spawn::start(loop.executor(), spawn::invoke([&]() -> Task<void> {
                     auto run = notifier->toggleConnection();
                     co_await std::move(run);
                     done.set_value();
                   }));
    });
    done.get_future().wait();
  }
  bool waitFor(VpnStatus status) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(30), [&] { return seen == status; });
  }

  static Rig& get() {
    static Rig rig;
    return rig;
  }
};

void ToggleToConnected(benchmark::State& state) {
  auto& rig = Rig::get();
  for (auto _ : state) {
    rig.toggle();
    if (!rig.waitFor(VpnStatus::connected)) {
      state.SkipWithError("never connected");
      break;
    }
    state.PauseTiming();
    rig.toggleAndWait();
    state.ResumeTiming();
  }
}
BENCHMARK(ToggleToConnected)->Unit(benchmark::kMillisecond)->UseRealTime();

void BareStart(benchmark::State& state) {
  auto& rig = Rig::get();
  const NamedPipeClient client(rig.worker->socketPath());
  const Json start = {{"cmd", "start"}, {"config", rig.config}};
  for (auto _ : state) {
    const Json reply = testkit::runTask(client.send(start, VpnService::kStartOpen, VpnService::kStartReply));
    benchmark::DoNotOptimize(reply);
    state.PauseTiming();
    testkit::runTask(client.send(Json{{"cmd", "stop"}}, VpnService::kStopOpen, VpnService::kStopReply));
    state.ResumeTiming();
  }
}
BENCHMARK(BareStart)->Unit(benchmark::kMillisecond)->UseRealTime();

void DurableWrites(benchmark::State& state) {
  auto& rig = Rig::get();
  auto& settings = rig.harness->settings;
  const auto installed = rig.harness->assets.installedRules;
  const std::string geosite = *atomic_file::read(installed / std::string(core_contract::geositeFile));
  const std::string geoip = *atomic_file::read(installed / std::string(core_contract::geoipFile));
  const auto copies = rig.dir / "durable";
  const std::string snapshot = R"({"mode":"none","http":null,"https":null,"socks":null,"ignoreHosts":[]})";
  const std::string fingerprint = rig.harness->core->connectionFingerprint(rig.nodes[0], rig.nodes);
  for (auto _ : state) {
    testkit::runTask(settings.setRunningConfigFingerprint(fingerprint));
    testkit::runTask(settings.setRunningConfigStartedAtMs(1));
    atomic_file::write(copies / std::string(core_contract::geositeFile), geosite, 0600);
    atomic_file::write(copies / std::string(core_contract::geoipFile), geoip, 0600);
    atomic_file::write(copies / "system-proxy.json", snapshot, 0600);
    for (int i = 0; i < kLogLinesPerConnect; ++i) UiLog::log("bench: one line of the diagnostic log");
  }
}
BENCHMARK(DurableWrites)->Unit(benchmark::kMillisecond)->UseRealTime();

void ConfigAndRecord(benchmark::State& state) {
  auto& rig = Rig::get();
  auto& h = *rig.harness;
  for (auto _ : state) {
    const auto config = testkit::runTask(h.core->generateConfig(rig.nodes[0], rig.nodes));
    benchmark::DoNotOptimize(config);
    testkit::runTask(h.settings.setRunningConfigFingerprint(h.core->connectionFingerprint(rig.nodes[0], rig.nodes)));
    testkit::runTask(h.settings.setRunningConfigStartedAtMs(1));
  }
}
BENCHMARK(ConfigAndRecord)->Unit(benchmark::kMillisecond)->UseRealTime();

void DesktopProxyOn(benchmark::State& state) {
  auto& rig = Rig::get();
  WindowsSystemProxy proxy(Clock::system(), WindowsSystemProxy::Options{.settings = {},
                                                                        .snapshotFile = rig.dir / "bench-proxy.json",
                                                                        .console = [](std::string_view) {}});
  for (auto _ : state) {
    testkit::runTask(proxy.enable());
    state.PauseTiming();
    testkit::runTask(proxy.disableIfOurs());
    state.ResumeTiming();
  }
}
BENCHMARK(DesktopProxyOn)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
