#pragma once
// A VpnNotifier over a real VpnService that talks to a scripted worker, an
// XrayCore with its own settings, a recording line monitor, a scripted
// node fetch and the virtual clock.

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/one_shot_waiter.h"
#include "app/core/runtime/spawn.h"
#include "app/core/utils/ui_log.h"
#include "app/features/vpn/providers/vpn_notifier.h"
#include "app/platform/linux/gnome_proxy_settings.h"
#include "testing/gated_worker_script.h"
#include "testing/loop_pump.h"
#include "testing/scripted_collaborators.h"
#include "testing/scripted_worker.h"
#include "testing/temp_dir.h"
#include "testing/vpn_notifier_peer.h"
#include "testing/virtual_clock.h"
#include "testing/virtual_time_runner.h"
#include "testing/xray_core_harness.h"

namespace talpex::notifiertest {

// A line monitor that only records what it was given and how it was driven.
class RecordingMonitor final : public HealthMonitor {
 public:
  explicit RecordingMonitor(HealthMonitorSetup s) : setup(std::move(s)) {}
  void start() override { ++starts; }
  void stop() override { ++stops; }
  HealthMonitorSetup setup;
  int starts = 0;
  int stops = 0;
};

struct Flush {
  std::optional<std::string> activeTag;
  std::optional<std::string> activeOutboundTag;
  bool operator==(const Flush&) const = default;
};

using Scheme = ProxySettings::Scheme;
using Endpoint = ProxySettings::Endpoint;
inline const Endpoint kOurProxy{"127.0.0.1", 39302};
inline const Endpoint kUsersProxy{"10.1.2.3", 3128};

class NotifierFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ::setenv("GSETTINGS_BACKEND", "memory", 1); }

  void SetUp() override {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir.file("no_bus")).c_str(), 1);
    UiLog::configure({dir / "log"}, Clock::system());
    proxyStore.setMode("none");
    proxyStore.setEndpoint(Scheme::http, std::nullopt);
    proxyStore.setEndpoint(Scheme::https, std::nullopt);
    proxyStore.sync();
    worker = std::make_unique<testkit::ScriptedWorker>(socket, script.script());
    service =
        std::make_unique<VpnService>(testkit::scriptedCollaborators(*harness.core, telemetry, socket, dir.path()));
    notifier = makeNotifier(harness.settings);
  }

  void TearDown() override {
    for (auto& n : extraNotifiers) n->dispose();
    notifier->dispose();
    script.shutdown();
    // Pipe exchanges and proxy changes post back to this loop: let them end.
    testkit::pumpUntilQuiet(io, std::chrono::milliseconds(200));
    worker.reset();
    io.restart();
    io.run_for(std::chrono::seconds(2));
    UiLog::restoreDefaults();
  }

  std::shared_ptr<VpnNotifier> makeNotifier(SettingsService& settings) {
    VpnNotifier::Collaborators c;
    c.service = service.get();
    c.settings = &settings;
    c.core = harness.core.get();
    c.telemetry = &telemetry;
    c.monitors = [this](HealthMonitorSetup setup) -> std::shared_ptr<HealthMonitor> {
      if (monitorFailure) throw Error(*monitorFailure);
      auto m = std::make_shared<RecordingMonitor>(std::move(setup));
      monitors.push_back(m);
      return m;
    };
    c.fetchNodes = [this]() -> Task<std::vector<VpnNode>> {
      fetchTimes.push_back(clock.steadyNow());
      if (fetchGate) {
        auto wait = fetchGate->wait(io.get_executor(), asio::use_awaitable);
        co_await std::move(wait);
      }
      if (fetchFailure) throw Error(*fetchFailure);
      co_return fetched;
    };
    c.ping = [this](std::string host, std::int64_t) -> Task<std::int64_t> {
      const auto it = pings.find(host);
      co_return it == pings.end() ? -1 : it->second;
    };
    c.activeOutboundTag = [this]() -> Task<std::optional<std::string>> {
      ++tagQueries;
      co_return activeTag;
    };
    c.flushTelemetry = [this](std::optional<std::string> tag, std::optional<std::string> outbound) -> Task<void> {
      flushes.push_back({std::move(tag), std::move(outbound)});
      co_return;
    };
    c.ensureReporterStarted = [this] { ++reporterStarts; };
    c.resetRemoteControl = [this] { ++controlResets; };
    c.rotateCdnSeed = [this] { ++seedRotations; };
    return VpnNotifier::create(
        io.get_executor(), clock, [this](const std::string& line) { debug.push_back(line); }, std::move(c));
  }

  // Runs a task while real sockets work (and, with a step, moves virtual
  // time on in such steps); a task that does not end fails the test.
  template <typename T>
  T await(Task<T> task, std::optional<Duration> step = std::nullopt) {
    // Shared: a task that hangs may still end after the test gave up on it.
    struct Outcome {
      std::optional<T> result;
      std::exception_ptr error;
      bool done = false;
    };
    auto out = std::make_shared<Outcome>();
    asio::co_spawn(io, std::move(task), [out](std::exception_ptr e, T value) {
      out->error = e;
      if (!e) out->result = std::move(value);
      out->done = true;
    });
    if (step) {
      for (int i = 0; i < 400 && !out->done; ++i) advance(*step);
    } else {
      testkit::pumpUntil(io, [&] { return out->done; });
    }
    if (!out->done) throw std::runtime_error("task did not end");
    if (out->error) std::rethrow_exception(out->error);
    return std::move(*out->result);
  }
  void await(Task<void> task, std::optional<Duration> step = std::nullopt) {
    auto wrapped = [](Task<void> t) -> Task<bool> {
      co_await std::move(t);
      co_return true;
    };
    await(wrapped(std::move(task)), step);
  }
  template <typename T>
  T awaitInTime(Task<T> task) {
    return await(std::move(task), std::chrono::milliseconds(250));
  }
  // Starts a task without waiting, as the screens do.
  void begin(Task<void> task) { spawn::start(io.get_executor(), std::move(task)); }
  bool waitFor(const std::function<bool()>& done) { return testkit::pumpUntil(io, done); }
  void settle() { testkit::pumpUntilQuiet(io, std::chrono::milliseconds(50)); }
  void advance(Duration d) { testkit::advanceWithSockets(io, clock, d, std::chrono::milliseconds(60)); }
  // Moves virtual time on only while no live check is out, so that a status
  // answer slow to come back on a loaded machine meets no time-out and no
  // timer it would have come before.
  void advanceCheckByCheck(Duration d) {
    testkit::advanceWithSockets(io, clock, d, [this] { return !VpnNotifierPeer::liveCheckInFlight(*notifier); });
  }

  // Loads `list` as the node list (no cache, one fetch, pings as set).
  void haveNodes(std::vector<VpnNode> list) {
    fetched = std::move(list);
    await(notifier->loadNodes());
    settle();
  }
  void connect() {
    await(notifier->toggleConnection());
    settle();
  }

  const VpnState& state() const { return notifier->state(); }
  std::shared_ptr<RecordingMonitor> lastMonitor() const { return monitors.empty() ? nullptr : monitors.back(); }
  bool debugHas(const std::string& line) const { return std::find(debug.begin(), debug.end(), line) != debug.end(); }
  std::string log() const { return testkit::readFile(dir / "log" / "ui.log"); }
  void useUsersProxy() {
    proxyStore.setMode("manual");
    proxyStore.setEndpoint(Scheme::http, kUsersProxy);
    proxyStore.sync();
  }
  std::optional<Endpoint> httpProxy() {
    return proxyStore.mode() == "manual" ? proxyStore.endpoint(Scheme::http) : std::nullopt;
  }

  testkit::TempDir dir{"talpex-notifier"};
  std::string socket = dir.file("worker.sock");
  asio::io_context io;
  testkit::VirtualClock clock{io};
  coretest::XrayCoreHarness harness;
  NodeTelemetry telemetry{clock};
  GnomeProxySettings proxyStore;
  testkit::GatedWorkerScript script;
  std::unique_ptr<testkit::ScriptedWorker> worker;
  std::unique_ptr<VpnService> service;
  std::shared_ptr<VpnNotifier> notifier;
  std::vector<std::shared_ptr<VpnNotifier>> extraNotifiers;

  std::vector<std::shared_ptr<RecordingMonitor>> monitors;
  std::optional<std::string> monitorFailure;
  std::vector<VpnNode> fetched;
  std::optional<std::string> fetchFailure;
  std::shared_ptr<OneShotWaiter> fetchGate;
  std::vector<SteadyTime> fetchTimes;
  std::map<std::string, std::int64_t> pings;
  std::optional<std::string> activeTag = std::string("p~n1@v4");
  int tagQueries = 0;
  std::vector<Flush> flushes;
  std::vector<std::string> debug;
  int reporterStarts = 0;
  int controlResets = 0;
  int seedRotations = 0;
};

}  // namespace talpex::notifiertest
