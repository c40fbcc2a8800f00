#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/clock.h"
#include "app/core/runtime/json_read.h"
#include "app/core/runtime/random_source.h"
#include "app/core/utils/debug_console.h"
#include "app/core/utils/settings_service.h"
#include "app/features/vpn/core/vpn_core.h"
#include "app/features/vpn/telemetry/node_telemetry.h"

namespace talpex {

// Sends the NodeTelemetry window to the backend's node report about once an
// hour (3600 s plus 0-300 s, chained after the previous scheduled report) and
// whenever the tunnel's owner flushes on an event. Single event loop; flushes
// are single-flight and a report whose POST fails is lost (the counters are
// reset when it is built). Make it with create(): running flushes hold it.
class NodeTelemetryReporter : public std::enable_shared_from_this<NodeTelemetryReporter> {
 public:
  // The POST of one report; answers the HTTP status, 0 on failure.
  using PostReport = std::function<Task<int>(Json report)>;
  // The running core's active outbound tag; none when it does not answer.
  // Must end by itself within its own short limit.
  using ActiveTagSource = std::function<Task<std::optional<std::string>>()>;

  // The application's version and build number as the package states them.
  struct PackageInfo {
    std::string version;
    std::string buildNumber;
  };
  // Throws when the information cannot be had.
  using PackageInfoSource = std::function<PackageInfo()>;

  static constexpr Duration kReportInterval = std::chrono::seconds(3600);
  static constexpr std::uint64_t kMaxExtraDelayMs = 300000;
  static constexpr Duration kExitFlushLimit = std::chrono::seconds(2);

  // Executor, random source and postReport are required; any other member
  // left empty means the process-wide collaborator.
  struct Options {
    Executor executor;
    Clock* clock = nullptr;                // Clock::system(); must outlive the reporter
    std::shared_ptr<RandomSource> random;  // the report delay (not security-relevant)
    DebugConsole console;                  // standard output
    PostReport postReport;                 // the ApiClient's postNodeTelemetry
    ActiveTagSource activeOutboundTag;     // core_control::fetchActiveOutboundTag on the active core
    NodeTelemetry* telemetry = nullptr;    // NodeTelemetry::instance()
    const VpnCore* core = nullptr;         // VpnCores::active()
    SettingsService* settings = nullptr;   // SettingsService::instance()
    PackageInfoSource packageInfo;         // the build settings' version and build number
  };

  static std::shared_ptr<NodeTelemetryReporter> create(Options options);
  ~NodeTelemetryReporter();
  NodeTelemetryReporter(const NodeTelemetryReporter&) = delete;
  NodeTelemetryReporter& operator=(const NodeTelemetryReporter&) = delete;

  // Starts the hourly chain unless it exists (also while a scheduled report
  // runs) or the reporter was disposed.
  void ensureStarted();
  // Builds and posts one report; ends when it was posted or skipped, at once
  // when another flush is in progress. `activeTag` is a node id,
  // `activeOutboundTag` a tag of the running core (it wins when both are
  // given; only it yields the active address family). Never fails.
  Task<void> flush(std::optional<std::string> activeTag = std::nullopt,
                   std::optional<std::string> activeOutboundTag = std::nullopt);
  // The last report before the process ends: the active tag query, then the
  // flush bounded by 2 s (it runs on past the bound). Never fails.
  Task<void> flushBeforeExit(std::optional<std::string> activeTag);
  // Ends the chain; nothing is scheduled again afterwards.
  void dispose();

  bool isFlushing() const { return _flushing; }

 private:
  explicit NodeTelemetryReporter(Options options);

  void _schedule();
  Task<void> _scheduledReport();
  Task<std::optional<std::string>> _fetchActiveTag();
  NodeTelemetry::SnapshotInputs _inputs(const std::optional<std::string>& activeTag,
                                        const std::optional<std::string>& activeOutboundTag);
  const std::optional<std::string>& _appVersion();

  Executor _executor;
  Clock& _clock;
  std::shared_ptr<RandomSource> _random;
  DebugConsole _console;
  PostReport _postReport;
  ActiveTagSource _activeOutboundTag;
  NodeTelemetry& _telemetry;
  const VpnCore& _core;
  SettingsService& _settings;
  PackageInfoSource _packageInfo;

  std::unique_ptr<Timer> _timer;  // made by the first schedule, kept until the end
  std::uint64_t _timerToken = 0;  // a completion of an older arming does nothing
  bool _disposed = false;
  std::optional<std::string> _appVersionText;
  bool _versionFetched = false;
  bool _flushing = false;
};

}  // namespace talpex
