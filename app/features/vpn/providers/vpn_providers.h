#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/api/api_client.h"
#include "app/core/runtime/asio.h"
#include "app/core/runtime/clock.h"
#include "app/core/runtime/random_source.h"
#include "app/core/utils/debug_console.h"
#include "app/core/utils/settings_service.h"
#include "app/features/vpn/control/remote_control_coordinator.h"
#include "app/features/vpn/core/vpn_core.h"
#include "app/features/vpn/data/vpn_repository.h"
#include "app/features/vpn/providers/vpn_service.h"
#include "app/features/vpn/providers/traffic_stats_stream.h"
#include "app/features/vpn/providers/vpn_notifier.h"
#include "app/features/vpn/telemetry/node_telemetry.h"
#include "app/features/vpn/telemetry/node_telemetry_reporter.h"
#include "app/features/vpn/health/health_monitor.h"

namespace talpex {

// The VPN engine's entries of the state container: the tunnel's notifier,
// the node repository, the ping function, the traffic-rate stream, the
// telemetry reporter and the remote-control coordinator. Each is made on
// its first read and kept until dispose(), which releases them in the
// reverse order of their making. Lives on the engine loop.
class VpnProviders {
 public:
  // The process-wide collaborators; the pointers must outlive the providers.
  struct Options {
    Executor executor;
    Clock* clock = nullptr;
    std::shared_ptr<RandomSource> random;       // report and control delays
    DebugConsole console;                       // standard output when empty
    std::function<void(std::string_view)> log;  // UiLog::log when empty
    std::shared_ptr<ApiClient> apiClient;
    VpnService* service = nullptr;
    SettingsService* settings = nullptr;
    VpnCore* core = nullptr;
    NodeTelemetry* telemetry = nullptr;
    // Each connection's line monitor; empty: outbound_health_monitor::factory
    // over `checkUrl`.
    HealthMonitorFactory monitors;
    std::string checkUrl;
    // The reporter's version source; empty: the build settings.
    NodeTelemetryReporter::PackageInfoSource packageInfo;
    // The start gate: whether a tunnel may start now (the subscription's
    // start rule, which the composition root wires); empty: always.
    std::function<bool()> startAllowed;
  };

  explicit VpnProviders(Options options);
  ~VpnProviders();
  VpnProviders(const VpnProviders&) = delete;
  VpnProviders& operator=(const VpnProviders&) = delete;

  // vpnProvider: built once, on first read.
  VpnNotifier& vpn();
  VpnRepository& vpnRepository();
  // nodePingerProvider: the ping the notifier asks for at each ping.
  VpnNotifier::NodePinger nodePinger();
  TrafficStatsStream& trafficStats();
  NodeTelemetryReporter& nodeTelemetryReporter();
  RemoteControlCoordinator& remoteControl();

  // The one way a tunnel start is asked for: switches the tunnel on when it
  // is off (disconnected or in error) and the start gate lets it, and awaits
  // the start. Whether a start was made; never fails.
  Task<bool> requestStart();

  // Releases every provider made so far, the last made first. Idempotent.
  void dispose();

 private:
  void _made(std::function<void()> release) { _releases.push_back(std::move(release)); }
  HealthMonitorFactory _monitorFactory();

  Options _o;
  std::shared_ptr<VpnNotifier> _vpn;
  std::unique_ptr<VpnRepository> _repository;
  std::unique_ptr<TrafficStatsStream> _traffic;
  std::shared_ptr<NodeTelemetryReporter> _reporter;
  std::shared_ptr<RemoteControlCoordinator> _control;
  std::vector<std::function<void()>> _releases;
  bool _disposed = false;
};

}  // namespace talpex
