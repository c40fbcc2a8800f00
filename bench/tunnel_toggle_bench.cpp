// Switching the tunnel on, against the stand-in worker running the fake core
// as `xray`, in a private network namespace:
//   ToggleToConnected  toggleConnection() posted to the engine loop from this
//                      thread, until this thread holds the `connected` copy of
//                      the state (configuration, settings writes, pipe start,
//                      desktop proxy, state publication)
//   BareStart          one NamedPipeClient start with the same configuration,
//                      until its reply
//   ConfigAndRecord    the client-side steps before the pipe start: the
//                      configuration build (rule data copied) and the two
//                      settings writes of the running configuration
//   DesktopProxyOn     pointing the desktop proxy at the core's mixed proxy
//                      (GSettings, memory backend), as after a system-proxy reply
// Stops are not timed. Compare the medians: `--benchmark_repetitions=9`.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>

#include <boost/asio/ssl/context.hpp>

#include "app/core/ipc/named_pipe_client.h"
#include "app/core/runtime/engine_loop.h"
#include "app/core/runtime/seeded_random.h"
#include "app/core/runtime/spawn.h"
#include "app/core/utils/preferences.h"
#include "app/core/utils/settings_service.h"
#include "app/core/utils/ui_log.h"
#include "app/features/vpn/core/config_generator.h"
#include "app/features/vpn/core/xray_core.h"
#include "app/features/vpn/providers/vpn_notifier.h"
#include "app/platform/linux/launch_at_startup.h"
#include "app/platform/linux/linux_data_protection.h"
#include "testing/child_process.h"
#include "testing/net_namespace.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"

using namespace talpex;
namespace fs = std::filesystem;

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

// The engine side and the worker side, made once for the run.
struct Rig {
  testkit::TempDir dir{"talpex-toggle-bench"};
  fs::path bin = dir / "bin";
  fs::path run = dir / "run";
  std::string socket = (run / "TalpexService").string();
  std::unique_ptr<testkit::ChildProcess> worker;

  std::shared_ptr<Preferences> prefs = Preferences::openFile(dir / "talpex" / "preferences.json");
  std::shared_ptr<const DataProtection> protection =
      std::make_shared<LinuxDataProtection>(dir / "talpex" / "keys" / "user.key");
  LaunchAtStartup launch{dir / "autostart"};
  SettingsService settings{[this] { return prefs; }, protection, launch};
  SeededRandom random{7};
  asio::ssl::context tls{asio::ssl::context::tls_client};
  std::unique_ptr<XrayCore> core;
  NodeTelemetry telemetry{Clock::system()};
  std::unique_ptr<VpnService> service;

  EngineLoop loop;
  std::shared_ptr<VpnNotifier> notifier;
  ListenHandle watch;
  std::mutex lock;
  std::condition_variable changed;
  VpnStatus seen = VpnStatus::disconnected;  // this thread's copy
  std::vector<VpnNode> nodes = {benchNode()};
  Json config;

  Rig() {
    testkit::net_namespace::enterPrivate();
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir.file("no_bus")).c_str(), 1);
    ::setenv("TALPEX_RUN_DIR", run.c_str(), 1);
    ::setenv("TALPEX_LOG_DIR", (dir / "log").c_str(), 1);
    UiLog::configure({dir / "log"}, Clock::system());
    fs::create_directories(bin);
    fs::create_directories(run);
    fs::copy_file(TALPEX_WORKER_BIN, bin / "TalpexService");
    fs::copy_file(TALPEX_FAKE_CORE_PROGRAM, bin / "xray");
    worker = std::make_unique<testkit::ChildProcess>(std::vector<std::string>{(bin / "TalpexService").string()},
                                                     dir.file("worker.log"));
    for (int i = 0; i < 500 && !fs::exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));

    testkit::runTask(settings.init());
    ConfigGenerator::setAssetReaderForTesting([](const std::string& path) -> std::string {
      if (path == ConfigGenerator::domainSuffixAsset) return R"(["asset.example"])";
      return "rule-bytes:" + path;
    });
    XrayCore::Options options;
    options.rulesFolder = dir / "rules";
    options.ipv6Check = []() -> Task<bool> { co_return false; };
    core = std::make_unique<XrayCore>(settings, Clock::system(), random, [](const std::string&) {}, tls, options);
    config = testkit::runTask(core->generateConfig(nodes[0], nodes));

    VpnService::Collaborators c;
    c.core = core.get();
    c.pipe = std::make_shared<const NamedPipeClient>(socket);
    c.services = std::make_shared<const WindowsServiceManager>(WindowsServiceManager::Options{
        .programDir = bin, .socketPath = socket, .limit = std::chrono::seconds(5), .notifyParent = dir.path()});
    c.proxy = std::make_shared<WindowsSystemProxy>(
        Clock::system(), WindowsSystemProxy::Options{.settings = {}, .snapshotFile = dir / "proxy.json",
                                                     .console = [](std::string_view) {}});
    c.telemetry = &telemetry;
    c.console = [](std::string_view) {};
    service = std::make_unique<VpnService>(std::move(c));

    loop.start();
    onLoop([this] {
      VpnNotifier::Collaborators n;
      n.service = service.get();
      n.settings = &settings;
      n.core = core.get();
      n.telemetry = &telemetry;
      n.activeOutboundTag = []() -> Task<std::optional<std::string>> { co_return std::nullopt; };
      notifier = VpnNotifier::create(loop.executor(), Clock::system(), [](const std::string&) {}, std::move(n));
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
    worker.reset();
    ConfigGenerator::setAssetReaderForTesting({});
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
  const NamedPipeClient client(rig.socket);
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

void ConfigAndRecord(benchmark::State& state) {
  auto& rig = Rig::get();
  for (auto _ : state) {
    const auto config = testkit::runTask(rig.core->generateConfig(rig.nodes[0], rig.nodes));
    benchmark::DoNotOptimize(config);
    testkit::runTask(rig.settings.setRunningConfigFingerprint(rig.core->connectionFingerprint(rig.nodes[0], rig.nodes)));
    testkit::runTask(rig.settings.setRunningConfigStartedAtMs(1));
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
