#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/api/edge/edge_channel.h"
#include "app/core/api/edge/edge_connection_manager.h"
#include "app/core/api/edge/edge_ip_cache.h"
#include "app/core/api/edge/oob/edge_oob_fallback.h"
#include "app/core/api/edge/oob/edge_oob_key_table.h"
#include "app/core/api/edge/edge_rejection.h"
#include "app/core/api/edge/edge_spacing_gate.h"
#include "app/core/runtime/json_read.h"
#include "app/core/runtime/shared_task.h"

namespace talpex {

// Keeps the edge layer of an EdgeConnectionManager supplied: seeds its
// channels and last-good addresses from the store, refreshes the channel
// list from the backend, rescues failed connects (forced refresh, then the
// signed list), prewarms the channels by probing their addresses, and posts
// the edge and node reports. Nothing here throws to its caller.
//
// Lives on the manager's loop; create() it, since its work holds it.
class EdgeUpkeep : public std::enable_shared_from_this<EdgeUpkeep> {
 public:
  static constexpr auto rescueSpacing = std::chrono::seconds(300);
  static constexpr auto oobSpacing = std::chrono::seconds(1800);
  static constexpr std::uint64_t rescueDelayMaxMs = 10'000;
  static constexpr std::uint64_t oobDelayMaxMs = 30'000;
  static constexpr auto reportInterval = std::chrono::hours(1);
  static constexpr std::uint64_t reportJitterMaxMs = 300'000;
  static constexpr auto requestLimit = std::chrono::seconds(8);
  static constexpr auto probeLimit = std::chrono::seconds(3);
  static constexpr auto probeTlsLimit = std::chrono::seconds(4);

  struct Options {
    std::shared_ptr<EdgeConnectionManager> manager;
    // The API port that fronts and probes are dialled at (443 in the product).
    std::uint16_t apiPort = 443;
    // The built-in signing keys; each must decode to 32 bytes to be kept.
    std::vector<edge_oob_key_table::Entry> oobKeyTable;
    // The built-in signed-list sources, used while the backend named none.
    std::vector<std::string> builtInP3Sources;
    // The app version for the edge report; asked once per run.
    std::function<std::optional<std::string>()> appVersionResolver;
    // The report's "platform".
    std::string platform = "linux";
  };

  // Sets the start values, builds the signed-list fetcher, fills the
  // manager's rescue hook and starts the first seeding without waiting.
  static std::shared_ptr<EdgeUpkeep> create(Options options);

  // Seeds again, refreshes (cache or network), prewarms, starts the reports.
  Task<void> initialize();
  // True only when channels fetched from the backend were applied.
  Task<bool> refreshFromRemote(bool force = false);
  // The running prewarm, or a new one.
  SharedTask<void> prewarm();
  Task<void> reportTelemetryOnce();
  // The HTTP status of the node report, whatever it is; 0 on any failure.
  Task<int> postNodeTelemetry(Json payload);

  // The remote list of GET /config/edge-ips as a cache stamped `nowMs`;
  // none when "data" is not an object or gives neither addresses nor channels.
  static std::optional<EdgeIpCache> readRemoteList(const Json& body, std::int64_t nowMs);

  // State kept for the manager (read by tests and the client).
  bool channelsLoaded() const noexcept { return _channelsLoaded; }
  bool reportTimerStarted() const noexcept { return _reportTimerStarted; }
  // Timer rounds finished (the report awaited and the next one scheduled).
  std::size_t reportRounds() const noexcept { return _reportRounds; }
  const std::optional<std::vector<std::string>>& p3Sources() const noexcept { return _p3Sources; }

 private:
  struct FetchOnce {
    std::optional<EdgeIpCache> cache;
    std::optional<EdgeRejection> rejection;
    std::string carriedBy;
  };

  friend struct EdgeUpkeepPeer;  // the tests' way in

  explicit EdgeUpkeep(Options options);
  // Forced refresh after a random delay, at most once per 5 minutes; returns at once.
  void _maybeRescue();
  // The edge report body, keys in their fixed order.
  Json _buildReport(const EdgeTelemetrySnapshot& snapshot) const;
  Task<void> _seedFromStore();
  Task<void> _maybeOob();
  std::vector<std::string> _effectiveP3Sources() const;
  void _applyChannels(std::vector<EdgeChannel> channels);
  void _applyP3Channels(const std::vector<EdgeChannel>& signedChannels);
  Task<std::optional<std::string>> _raceFastestHealthy(std::vector<std::string> addresses, std::string sni);
  Task<bool> _probe(std::string address, std::string sni);
  std::vector<EdgeChannel> _withAnycast(std::vector<EdgeChannel> channels) const;
  Task<std::optional<EdgeIpCache>> _fetchEdgeIps();
  Task<FetchOnce> _fetchEdgeIpsOnce();
  Task<void> _doPrewarm();
  Task<void> _rescue(std::uint64_t delayMs);
  void _startTelemetryReporting();
  void _scheduleReport();
  Task<int> _postJson(std::string path, std::string body);
  std::string _apiUrl(const std::string& path) const;
  std::int64_t _nowMs() const;

  Options _options;
  EdgeConnectionManager& _manager;
  std::unique_ptr<EdgeOobFallback> _oob;
  std::optional<std::string> _appVersion;
  bool _appVersionRequested = false;
  bool _reportTimerStarted = false;
  std::size_t _reportRounds = 0;
  bool _channelsLoaded = false;
  EdgeSpacingGate _rescueGate;
  bool _rescueInFlight = false;
  EdgeSpacingGate _oobGate;
  bool _oobInFlight = false;
  SharedTask<void> _prewarmInFlight;
  std::optional<std::vector<std::string>> _p3Sources;
  std::unique_ptr<Timer> _reportTimer;
};

}  // namespace talpex
