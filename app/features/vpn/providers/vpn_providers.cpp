#include "app/features/vpn/providers/vpn_providers.h"

#include "app/core/runtime/spawn.h"
#include "app/core/utils/ui_log.h"
#include "app/features/vpn/control/remote_control_vpn_state.h"
#include "app/features/vpn/health/node_latency.h"
#include "app/features/vpn/health/outbound_health_monitor.h"

namespace talpex {

VpnProviders::VpnProviders(Options options) : _o(std::move(options)) {
  if (!_o.log) _o.log = [](std::string_view line) { UiLog::log(line); };
}

VpnProviders::~VpnProviders() { dispose(); }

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
  std::weak_ptr<NodeTelemetryReporter> weakReporter = _reporter;
  // Stored coroutines keep their captures in their own frames (spawn::invoke).
  c.flushTelemetry = [weakReporter](std::optional<std::string> tag, std::optional<std::string> outbound) {
    return spawn::invoke([weakReporter, tag = std::move(tag), outbound = std::move(outbound)]() -> Task<void> {
      auto reporter = weakReporter.lock();
      if (!reporter) co_return;
      auto flush = reporter->flush(tag, outbound);
      co_await std::move(flush);
    });
  };
  c.ensureReporterStarted = [&reporter] { reporter.ensureStarted(); };
  // The coordinator may not exist yet; then there is nothing to reset.
  c.resetRemoteControl = [this] {
    if (_control) _control->reset();
  };
  _vpn = VpnNotifier::create(_o.executor, *_o.clock, _o.console, std::move(c));
  _made([vpn = _vpn] { vpn->dispose(); });
  _vpn->build();
  return *_vpn;
}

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
    _made([] {});
  }
  return *_repository;
}

VpnNotifier::NodePinger VpnProviders::nodePinger() {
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
  std::weak_ptr<ApiClient> api = _o.apiClient;
  r.postReport = [api](Json report) {
    return spawn::invoke([api, report = std::move(report)]() -> Task<int> {
      auto client = api.lock();
      if (!client) co_return 0;
      auto post = client->postNodeTelemetry(report);
      co_return co_await std::move(post);
    });
  };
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
  std::weak_ptr<VpnNotifier> weak = vpnNotifier.weak_from_this();
  RemoteControlCoordinator::Hooks hooks;
  hooks.readVpnState = [weak] {
    auto vpn = weak.lock();
    return vpn ? remote_control_vpn_state::fromVpnStatus(vpn->state().status()) : RemoteControlVpnState::busy;
  };
  hooks.readRunningSince = [weak]() -> std::optional<WallTime> {
    auto vpn = weak.lock();
    return vpn ? vpn->runningSince() : std::nullopt;
  };
  hooks.refreshNodes = [weak]() -> Task<std::optional<bool>> {
    auto vpn = weak.lock();
    if (!vpn) return spawn::invoke([]() -> Task<std::optional<bool>> { co_return std::nullopt; });
    return vpn->refreshNodesForControl();
  };
  hooks.reconnectTunnel = [weak]() -> Task<bool> {
    auto vpn = weak.lock();
    if (!vpn) return spawn::invoke([]() -> Task<bool> { co_return false; });
    return vpn->reconnectForControl();
  };
  hooks.recordApplied = [telemetry = _o.telemetry](std::string action, std::int64_t value, bool ok,
                                                   std::int64_t delaySeconds) {
    telemetry->recordControlApplied(std::move(action), value, ok, delaySeconds);
  };
  _control->setHooks(std::move(hooks));
  return *_control;
}

}  // namespace talpex
