/*
 * Builds the engine's object graph, runs it on one loop thread and takes it down in a fixed order.
 * The constructor fills the empty options first, because the tunnel service, the state container
 * and the direct-domain source are built from them; the backend client and the VPN providers wait
 * for their first use on the loop. Work enters through post(). stop() refuses new posts, runs the
 * teardown on the loop, waits for blocking jobs, then ends the loop and closes the gate.
 */
#include "app/ui/shell/engine.h"

#include <future>
#include <mutex>
#include <vector>
#include <string_view>

#include "app/core/api/edge/shared_preferences_edge_ip_store.h"
#include "app/core/utils/preferences_facility.h"
#include "app/core/runtime/errors.h"
#include "app/core/runtime/seeded_random.h"
#include "app/core/runtime/spawn.h"
#include "app/core/runtime/thread_call.h"
#include "app/features/vpn/control/remote_control.h"
#include "app/features/vpn/core/vpn_cores.h"
#include "app/platform/platform.h"
#include "build_settings.h"

namespace talpex {

namespace {

VpnService::ConsoleSink serviceConsole(const DebugConsole& console) {
  // An empty console stays an empty sink; wrapped in the lambda it would look set and throw
  // std::bad_function_call on the first line.
  if (!console) return {};
  return [console](std::string_view line) { console(std::string(line)); };
}

// A loop whose blocking jobs did not come back in time: a late job posts
// into it, so it stays allocated (and reachable) for the rest of the process.
void keepForTheProcess(std::unique_ptr<EngineLoop> loop) {
  static auto* kept = new std::vector<std::unique_ptr<EngineLoop>>();  // never freed
  static std::mutex lock;
  std::lock_guard guard(lock);
  kept->push_back(std::move(loop));
}

}  // namespace

Engine::Engine() : Engine(Options{}) {}

Engine::Engine(Options options)
    : _o(std::move(options)),
      _clock(_o.clock ? *_o.clock : Clock::system()),
      _settings(_o.settings ? _o.settings : &SettingsService::instance()),
      _core(_o.core ? _o.core : &VpnCores::active()),
      _telemetry(_clock),
      _loop(std::make_unique<EngineLoop>()),
      _io(&_loop->context()),
      _gate(_loop->executor()) {
  if (!_o.random) _o.random = std::make_shared<SeededRandom>();
  if (_o.checkUrl.empty()) _o.checkUrl = build_settings::connectivityCheckUrl;
  if (!_o.identity) {
    auto in = DeviceInfoManager::productInputs();
    in.activeCore = [core = _core] { return VpnCores::identityOf(*core); };
    _identity = std::make_unique<DeviceInfoManager>(std::move(in));
    // From here on the option points at the engine's own object, so later code reads one pointer
    // whoever supplied the identity.
    _o.identity = _identity.get();
  }
  if (!_o.systemLocales) _o.systemLocales = &platform::systemLocales();
  if (!_o.preferences) _o.preferences = [] { return preferences_facility::instance(); };
  auto c = _o.service;
  if (!c.core) c.core = _core;
  if (!c.telemetry) c.telemetry = &_telemetry;
  if (!c.clock) c.clock = &_clock;
  if (!c.console) c.console = serviceConsole(_o.console);
  _service = std::make_unique<VpnService>(std::move(c));
  _gui = std::make_unique<GuiCall>(_gate, _o.gui);
  // _stateOptions() copies identity, locales and preferences out of `_o`, so their defaults must
  // be filled in by now.
  _state = std::make_unique<StateContainer>(_stateOptions());
  _directDomains = _o.directDomains;
  if (!_directDomains) {
    DirectDomainsService::Options d;
    d.executor = executor();
    d.clock = &_clock;
    d.preferences = _o.preferences;
    d.baseUrl = std::string("https://") + build_settings::apiHost;
    _directDomains = DirectDomainsService::create(std::move(d));
  }
}

Engine::~Engine() {
  try {
    stop();
  } catch (...) {
    // Only a destruction on the loop itself gets here; the loop then ends
    // with the process.
    spawn::reportUncaught(std::current_exception());
  }
}

void Engine::start() {
  std::lock_guard lock(_lifecycle);
  // Tested before `_started`, so a call after stop() throws even when the engine had run.
  if (_stopped) throw StateError("the engine has stopped; it does not start again");
  if (_started) return;
  _started = true;
  _running = true;
  _loop->start();
}

void Engine::stop() {
  std::lock_guard lock(_lifecycle);
  if (_stopped) return;
  // On the loop, the wait below would block the very thread that has to run the teardown. A
  // repeated stop() there returns earlier, without an error.
  if (runningInLoop()) throw StateError("the engine cannot be stopped from its own loop");
  _accepting = false;
  _stopped = true;
  if (_started) {
    std::promise<void> tornDown;
    // The promise is a local captured by reference, which holds because stop() waits for it. It is
    // set after the catch, so a failing teardown also releases the wait.
    asio::post(_loop->context(), [this, &tornDown] {
      try {
        _teardown();
      } catch (...) {
        spawn::reportUncaught(std::current_exception());
      }
      tornDown.set_value();
    });
    tornDown.get_future().wait();
    // The loop still runs while blocking jobs come back, so their waits end;
    // it ends after the results they posted (the queue keeps its order).
    const bool jobsBack = thread_call::waitForJobs(_loop->context(), _o.jobWait);
    asio::post(_loop->context(), [&io = _loop->context()] { io.stop(); });
    _loop->stop();
    _running = false;
    // Leaves `_loop` null; runningInLoop() goes through `_io`, which still points at the kept
    // context.
    if (!jobsBack) keepForTheProcess(std::move(_loop));
  }
  // Also reached when the engine was never started.
  _gate.close();
}

bool Engine::post(std::function<void()> job) {
  // The flag falls at the beginning of stop(), the gate only at its end, so results of GUI calls
  // can still come in while new jobs are refused.
  if (!_accepting.load()) return false;
  return _gate.post(std::move(job));
}

snapshot_bridge::Post Engine::toGui() const {
  // Holds the GUI executor by shared_ptr and not the engine, so the returned function may outlive
  // the engine.
  return [gui = _o.gui](std::function<void()> job) {
    if (gui) gui->post(std::move(job));
  };
}

VpnProviders& Engine::vpn() {
  if (!_providers) {
    // Tested only when providers would have to be made: during teardown the hooks can still reach
    // existing ones.
    if (_tornDown) throw StateError("the engine has stopped");
    _providers = std::make_unique<VpnProviders>(_providerOptions());
  }
  return *_providers;
}

void Engine::_teardown() {
  // Set before the hooks run, so that none of them can bring new providers into being.
  _tornDown = true;
  // Taken out of the member, so a hook that registers another does not disturb the iteration; the
  // late one is not run. The closures, and what they hold, such as the shell, are released on the
  // loop when this function returns.
  auto hooks = std::move(_teardownHooks);
  for (auto hook = hooks.rbegin(); hook != hooks.rend(); ++hook) {
    try {
      (*hook)();
    } catch (...) {
      spawn::reportUncaught(std::current_exception());
    }
  }
  _gui->close();
  if (_providers) _providers->dispose();
}

StateContainer::Options Engine::_stateOptions() {
  StateContainer::Options o;
  o.executor = executor();
  // Called later than the constructor, so it reads `_o` at that time; a client factory in the
  // options replaces the whole product set-up.
  o.apiClient = [this] {
    if (_o.apiClient) return _o.apiClient(executor());
    auto options = ApiClient::productOptions();
    options.clock = &_clock;
    options.identity = _o.identity;
    options.console = _o.console;
    options.store = std::make_shared<SharedPreferencesEdgeIpStore>(_o.preferences());
    return ApiClient::create(executor(), std::move(options));
  };
  o.preferences = _o.preferences;
  o.clock = &_clock;
  o.console = _o.console;
  o.identity = _o.identity;
  o.subscriptionControl = [this] { return _subscriptionControl(); };
  o.settings = _settings;
  o.systemLocales = _o.systemLocales;
  return o;
}

VpnProviders::Options Engine::_providerOptions() {
  VpnProviders::Options o;
  o.executor = executor();
  o.clock = &_clock;
  o.random = _o.random;
  o.console = _o.console;
  // The providers share the state container's client instead of making a second one.
  o.apiClient = _state->apiClient();
  o.service = _service.get();
  o.settings = _settings;
  o.core = _core;
  o.telemetry = &_telemetry;
  o.monitors = _o.monitors;
  o.checkUrl = _o.checkUrl;
  // Judged at each call by the engine's clock, so a subscription that ran out after the providers
  // were made is noticed.
  o.startAllowed = [this] { return _state->subscription()->allowsStart(_clock.wallNow()); };
  o.packageInfo = _o.packageInfo;
  return o;
}

// The subscription holder's answers go to the remote-control coordinator,
// which is made when the first answer needs it. Before it exists no sign-out
// can have moved its generation, so 0 is the generation it starts with.
SubscriptionNotifier::ControlHooks Engine::_subscriptionControl() {
  SubscriptionNotifier::ControlHooks hooks;
  hooks.generation = [this]() -> std::uint64_t {
    // After the teardown vpn() would throw or hand out disposed providers, so this answers 0 and
    // the hook below drops its block.
    if (_tornDown) return 0;
    return vpn().remoteControl().generation();
  };
  hooks.onControl = [this](const std::optional<Json>& block, std::uint64_t generation) {
    if (_tornDown) return;
    // An answer without a block is passed on as nullopt, not skipped, so the coordinator learns of
    // it too.
    vpn().remoteControl().onControl(block ? RemoteControl::tryParse(*block) : std::nullopt, generation);
  };
  return hooks;
}

}  // namespace talpex
