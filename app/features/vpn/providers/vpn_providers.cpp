/*
 * Makes the tunnel engine's long-lived parts on demand and joins them with function hooks. A
 * getter returns the cached part or builds it, then pushes a release onto one shared stack that
 * dispose() unwinds from the top. The order of the calls inside a getter therefore decides the
 * order of teardown: what is read before a push is released after it. Hooks into a part that may
 * go first hold it weakly, while the raw pointers from the options are captured as they are
 * because they outlive everything here.
 */
#include "app/features/vpn/providers/vpn_providers.h"

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "app/core/runtime/spawn.h"
#include "app/core/utils/ui_log.h"
#include "app/features/vpn/control/remote_control_vpn_state.h"
#include "app/features/vpn/health/node_latency.h"
#include "app/features/vpn/health/outbound_health_monitor.h"

namespace talpex {

namespace {

// Lets whileAlive pick its branch at compile time from the hook's result type: a Task<bool> takes
// the coroutine branch, a plain VpnStatus-like value the direct one.
template <typename R>
struct IsTask : std::false_type {};
template <typename T>
struct IsTask<Task<T>> : std::true_type {};

// A hook lent to a part that may outlive its owner: `call(owner, args...)`
// while `owner` still exists, else `gone`. A hook that gives a task looks
// for its owner when the task runs and keeps it for the task's length
// (`gone` unused for a Task<void>).
template <typename T, typename Gone, typename Call>
auto whileAlive(std::weak_ptr<T> owner, Gone gone, Call call) {
  // Arguments come by value, since a task hook may run after its caller's own variables are gone.
  return [owner = std::move(owner), gone = std::move(gone), call = std::move(call)](auto... args) {
    using Result = decltype(call(std::declval<T&>(), args...));
    if constexpr (IsTask<Result>::value) {
      // Stored coroutines keep their captures in their own frames (spawn::invoke).
      return spawn::invoke([owner, gone, call, args...]() mutable -> Result {
        auto target = owner.lock();
        if constexpr (std::is_void_v<typename Result::value_type>) {
          static_cast<void>(gone);
          if (!target) co_return;
          auto run = call(*target, std::move(args)...);
          co_await std::move(run);
        } else {
          // `gone` turns into the task's value here, so a report posted after the API client is
          // gone gives 0.
          if (!target) co_return gone;
          auto run = call(*target, std::move(args)...);
          co_return co_await std::move(run);
        }
      });
    } else {
      auto target = owner.lock();
      // The explicit Result gives both arms one type, so an enum or an empty optional can serve as
      // `gone`.
      return target ? call(*target, std::move(args)...) : Result(gone);
    }
  };
}

// What a task hook's `gone` is when the task gives nothing.
struct Nothing {};

}  // namespace

// The log default is filled in once, so remoteControl() can hand on a log function that is set.
VpnProviders::VpnProviders(Options options) : _o(std::move(options)) {
  if (!_o.log) _o.log = [](std::string_view line) { UiLog::log(line); };
}

// Releases must run while the members still exist: the one for the traffic stream reaches it
// through `this`.
VpnProviders::~VpnProviders() { dispose(); }

// Each release leaves the stack before it is called, so one that pushes another entry would see
// that entry run next. The parts are only stopped here; the members keep them until destruction,
// so references given out earlier still point to live objects.
void VpnProviders::dispose() {
  if (_disposed) return;
  _disposed = true;
  while (!_releases.empty()) {
    auto release = std::move(_releases.back());
    _releases.pop_back();
    release();
  }
}

HealthMonitorFactory VpnProviders::_monitorFactory() {
  if (_o.monitors) return _o.monitors;
  return outbound_health_monitor::factory(_o.executor, *_o.clock, *_o.telemetry, _o.checkUrl, _o.console);
}

// The repository and the reporter are read first, so their releases lie below the notifier's and
// the notifier is disposed before them. `_vpn` is set before build() runs, so a hook that reads
// vpn() during the build gets this same notifier, not a second one.
VpnNotifier& VpnProviders::vpn() {
  if (_vpn) return *_vpn;
  auto& repository = vpnRepository();
  auto& reporter = nodeTelemetryReporter();
  VpnNotifier::Collaborators c;
  c.service = _o.service;
  c.settings = _o.settings;
  c.core = _o.core;
  c.telemetry = _o.telemetry;
  c.monitors = _monitorFactory();
  c.fetchNodes = [&repository] { return repository.fetchNodes(); };
  c.ping = [this](std::string host, std::int64_t port) {
    auto ping = nodePinger();
    return ping(std::move(host), port);
  };
  c.flushTelemetry = whileAlive(std::weak_ptr<NodeTelemetryReporter>(_reporter), Nothing{},
                                [](NodeTelemetryReporter& r, std::optional<std::string> tag,
                                   std::optional<std::string> outbound) { return r.flush(tag, outbound); });
  c.ensureReporterStarted = [&reporter] { reporter.ensureStarted(); };
  // The coordinator may not exist yet; then there is nothing to reset.
  c.resetRemoteControl = [this] {
    // Looked up at each call, so a coordinator made after the notifier is reset as well.
    if (_control) _control->reset();
  };
  _vpn = VpnNotifier::create(_o.executor, *_o.clock, _o.console, std::move(c));
  _made([vpn = _vpn] { vpn->dispose(); });
  _vpn->build();
  return *_vpn;
}

// The status is checked first because toggleConnection() works in both directions: a request while
// connected must not reach it. The shared pointer keeps the notifier for the whole start. True
// says that a start was attempted, not that the tunnel came up; the notifier's state tells that.
Task<bool> VpnProviders::requestStart() {
  auto tunnel = vpn().shared_from_this();
  const VpnStatus status = tunnel->state().status();
  if (status == VpnStatus::connected || status == VpnStatus::connecting) co_return false;
  if (_o.startAllowed && !_o.startAllowed()) co_return false;
  auto on = tunnel->toggleConnection();
  co_await std::move(on);
  co_return true;
}

VpnRepository& VpnProviders::vpnRepository() {
  if (!_repository) {
    _repository = std::make_unique<VpnRepository>(_o.apiClient);
    // The repository has nothing to stop; the empty entry only marks its place in the order.
    _made([] {});
  }
  return *_repository;
}

VpnNotifier::NodePinger VpnProviders::nodePinger() {
  // Captures the clock and not `this`, so the ping function does not depend on the providers.
  return [clock = _o.clock](std::string host, std::int64_t port) {
    return node_latency::tcpPing(*clock, std::move(host), port);
  };
}

TrafficStatsStream& VpnProviders::trafficStats() {
  if (!_traffic) {
    _traffic = std::make_unique<TrafficStatsStream>(_o.executor, _o.core->control());
    _made([this] { _traffic->close(); });
  }
  return *_traffic;
}

NodeTelemetryReporter& VpnProviders::nodeTelemetryReporter() {
  if (_reporter) return *_reporter;
  NodeTelemetryReporter::Options r;
  r.executor = _o.executor;
  r.clock = _o.clock;
  r.random = _o.random;
  r.console = _o.console;
  r.postReport = whileAlive(std::weak_ptr<ApiClient>(_o.apiClient), 0,
                            [](ApiClient& client, Json report) { return client.postNodeTelemetry(report); });
  r.activeOutboundTag = [core = _o.core, clock = _o.clock] {
    return core_control::fetchActiveOutboundTag(core->control(), *clock);
  };
  r.telemetry = _o.telemetry;
  r.core = _o.core;
  r.settings = _o.settings;
  r.packageInfo = _o.packageInfo;
  _reporter = NodeTelemetryReporter::create(std::move(r));
  _made([reporter = _reporter] { reporter->dispose(); });
  return *_reporter;
}

// The coordinator is cached and its release pushed before vpn() is read. If the notifier is first
// made here, its entry lies on top and it is disposed before the coordinator is reset; if it
// existed already, the coordinator goes first. The hooks come last because they need the notifier.
RemoteControlCoordinator& VpnProviders::remoteControl() {
  if (_control) return *_control;
  RemoteControlCoordinator::Options o;
  o.executor = _o.executor;
  o.clock = _o.clock;
  o.random = _o.random;
  o.settings = _o.settings;
  o.log = _o.log;
  _control = RemoteControlCoordinator::create(std::move(o));
  _made([control = _control] { control->reset(); });
  auto& vpnNotifier = vpn();
  const std::weak_ptr<VpnNotifier> weak = vpnNotifier.weak_from_this();
  RemoteControlCoordinator::Hooks hooks;
  // With the notifier gone the coordinator reads "busy", and the hooks below answer with an empty
  // value or false.
  hooks.readVpnState = whileAlive(weak, RemoteControlVpnState::busy, [](VpnNotifier& vpn) {
    return remote_control_vpn_state::fromVpnStatus(vpn.state().status());
  });
  hooks.readRunningSince = whileAlive(weak, std::optional<WallTime>{}, [](VpnNotifier& vpn) { return vpn.runningSince(); });
  hooks.refreshNodes = whileAlive(weak, std::optional<bool>{}, [](VpnNotifier& vpn) { return vpn.refreshNodesForControl(); });
  hooks.reconnectTunnel = whileAlive(weak, false, [](VpnNotifier& vpn) { return vpn.reconnectForControl(); });
  hooks.recordApplied = [telemetry = _o.telemetry](std::string action, std::int64_t value, bool ok,
                                                   std::int64_t delaySeconds) {
    telemetry->recordControlApplied(std::move(action), value, ok, delaySeconds);
  };
  _control->setHooks(std::move(hooks));
  return *_control;
}

}  // namespace talpex
