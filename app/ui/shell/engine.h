#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/core/api/api_client.h"
#include "app/core/runtime/asio.h"
#include "app/core/runtime/clock.h"
#include "app/core/runtime/engine_gate.h"
#include "app/core/runtime/engine_loop.h"
#include "app/core/runtime/gui_call.h"
#include "app/core/runtime/gui_executor.h"
#include "app/core/runtime/intent.h"
#include "app/core/runtime/random_source.h"
#include "app/core/runtime/snapshot_bridge.h"
#include "app/core/utils/debug_console.h"
#include "app/core/utils/device_info_manager.h"
#include "app/core/utils/preferences.h"
#include "app/core/utils/settings_service.h"
#include "app/features/providers/state_container.h"
#include "app/features/vpn/data/direct_domains_service.h"
#include "app/features/vpn/core/vpn_core.h"
#include "app/features/vpn/providers/vpn_service.h"
#include "app/features/vpn/providers/vpn_providers.h"
#include "app/features/vpn/telemetry/node_telemetry.h"
#include "app/features/vpn/telemetry/node_telemetry_reporter.h"
#include "app/features/vpn/health/health_monitor.h"
#include "app/platform/system_locales.h"

namespace talpex {

// The composition root of the engine: it owns the engine loop (one thread of
// its own), the tunnel service, the node telemetry, the state container, the
// direct-domain source and the VPN providers, and wires them to each other
// once. The desktop program
// holds exactly one and nothing else of the engine; the shell takes its
// collaborators from here and passes them down.
//
// Threads: start, stop, post, runIntent, gate, executor and toGui may be
// called from any thread. Every other member is for the engine loop only
// (or for the constructing thread before start).
class Engine {
 public:
  struct Options {
    Clock* clock = nullptr;  // Clock::system(); must outlive the engine
    DebugConsole console;    // debug lines; standard output when empty
    // The GUI thread (the Qt side supplies it). Null: there is none (tools,
    // tests); GUI calls fail and nothing is handed to a GUI.
    std::shared_ptr<GuiExecutor> gui;

    // The process-wide collaborators; each must outlive the engine. Left
    // empty, the product's own: SettingsService::instance(),
    // VpnCores::active(), platform::systemLocales(),
    // preferences_facility::instance(); the identity is then the engine's
    // own, over the platform's sources and `core`.
    SettingsService* settings = nullptr;
    VpnCore* core = nullptr;
    DeviceInfoManager* identity = nullptr;
    const SystemLocales* systemLocales = nullptr;
    std::function<std::shared_ptr<Preferences>()> preferences;
    // Makes the one backend client, on the engine loop at its first use.
    // Empty: a client over the build settings (ApiClient::productOptions).
    std::function<std::shared_ptr<ApiClient>(Executor)> apiClient;
    // Report and control delays; null: a SeededRandom.
    std::shared_ptr<RandomSource> random;
    // The direct-domain list's source, kept for the engine's life; null:
    // one over the build's API host, the engine's clock and preferences.
    std::shared_ptr<DirectDomainsService> directDomains;

    // The tunnel service's collaborators; its core, telemetry, clock and
    // console left empty are the engine's own.
    VpnService::Collaborators service;
    // Each connection's line monitor; empty: the outbound health monitor
    // probing `checkUrl`.
    HealthMonitorFactory monitors;
    std::string checkUrl;                                  // empty: build_settings::connectivityCheckUrl
    NodeTelemetryReporter::PackageInfoSource packageInfo;  // empty: the build settings

    // How long stop() lets blocking jobs (a worker exchange, a desktop proxy
    // write) come back before it ends the loop.
    std::chrono::milliseconds jobWait{5000};
  };

  // The product's engine.
  Engine();
  explicit Engine(Options options);
  // Stops first.
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Starts the loop's thread. Once; StateError after stop().
  void start();
  // Ends the engine for good and joins the loop's thread: refuses new posts,
  // runs the teardown on the loop (the VPN providers are released, GUI calls
  // still out end with CancelledError), lets blocking jobs come back for at
  // most `jobWait`, ends the loop and closes the gate. Idempotent; StateError
  // on the loop itself. Work still suspended then is destroyed with the
  // engine, never resumed. A blocking job that did not come back in time
  // keeps the loop allocated for the rest of the process, so that its late
  // post lands in a live loop.
  void stop();
  bool running() const { return _running.load(); }

  // Runs `job` on the engine loop; false (the job destroyed on the caller's
  // thread, never run) once stop() has begun. Any thread.
  bool post(std::function<void()> job);
  // An intent from the GUI: on the engine loop `make()` gives the task,
  // which runs there; its failure (not a cancellation) is described there
  // and handed to `onFailure` on the GUI thread (intent::start). False once
  // stop() has begun. Any thread.
  template <typename Make>
  bool runIntent(Make make, intent::OnFailure onFailure, intent::Describe describe = intent::describeAsIs) {
    return post(
        [this, make = std::move(make), onFailure = std::move(onFailure), describe = std::move(describe)]() mutable {
          intent::start(executor(), toGui(), std::move(make), std::move(onFailure), std::move(describe));
        });
  }

  // The way in for mirrors and GUI-call results: open until the loop has
  // ended for good, then it drops what it is given. Any thread.
  const EngineGate& gate() const { return _gate; }
  Executor executor() const { return _gate.executor(); }
  bool runningInLoop() const { return _io->get_executor().running_in_this_thread(); }
  // Hands a job to the GUI thread (the bridge's post); drops it without a
  // GUI. Any thread.
  snapshot_bridge::Post toGui() const;

  // Engine loop only.
  StateContainer& state() { return *_state; }
  // Made on first use (over the state container's backend client); after
  // stop() has begun only one made before is handed out.
  VpnProviders& vpn();
  VpnService& vpnService() { return *_service; }
  const std::shared_ptr<DirectDomainsService>& directDomains() const { return _directDomains; }
  NodeTelemetry& telemetry() { return _telemetry; }
  GuiCall& gui() { return *_gui; }
  SettingsService& settings() { return *_settings; }
  VpnCore& core() { return *_core; }
  Clock& clock() { return _clock; }
  const DebugConsole& console() const { return _o.console; }
  // Runs `hook` on the loop when the engine is torn down, before the VPN
  // providers are released, the last registered first (the shell's dispose).
  void onTeardown(std::function<void()> hook) { _teardownHooks.push_back(std::move(hook)); }

 private:
  StateContainer::Options _stateOptions();
  VpnProviders::Options _providerOptions();
  SubscriptionNotifier::ControlHooks _subscriptionControl();
  void _teardown();

  Options _o;
  Clock& _clock;
  SettingsService* _settings;
  VpnCore* _core;
  // Declared before the loop: the work left in the loop when it is freed may
  // still point at them.
  NodeTelemetry _telemetry;
  std::unique_ptr<DeviceInfoManager> _identity;  // when Options::identity is empty
  std::unique_ptr<VpnService> _service;
  std::unique_ptr<EngineLoop> _loop;
  asio::io_context* _io;  // the loop's, which may outlive `_loop` (stop)
  EngineGate _gate;
  // Declared after the loop: freed first, while the loop (their timers'
  // home) still exists.
  std::unique_ptr<GuiCall> _gui;
  std::unique_ptr<StateContainer> _state;
  std::shared_ptr<DirectDomainsService> _directDomains;
  std::unique_ptr<VpnProviders> _providers;
  std::vector<std::function<void()>> _teardownHooks;  // engine loop only

  std::mutex _lifecycle;  // start and stop
  std::atomic<bool> _accepting{true};
  std::atomic<bool> _running{false};
  bool _started = false;
  bool _stopped = false;
  bool _tornDown = false;  // engine loop only
};

}  // namespace talpex
