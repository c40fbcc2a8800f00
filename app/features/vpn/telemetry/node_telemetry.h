#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/runtime/clock.h"
#include "app/core/runtime/json_read.h"
#include "app/features/vpn/core/tag_identity.h"

namespace talpex {

enum class NodeProbeBucket { success, fastFail, timeout };

namespace node_probe_bucket {
// "NodeProbeBucket." followed by the member's name.
std::string toString(NodeProbeBucket b);
}  // namespace node_probe_bucket

// Process-wide counters about the tunnel's lines and starts, gathered into
// one report per window. Single event loop: the recorders are plain
// increments. Recorders take a NodeTelemetry&, so tests use their own.
class NodeTelemetry {
 public:
  // Maps a start-failure text to its bucket (the active core's startFailureBucket).
  using Classifier = std::function<std::string(std::string_view)>;
  using TagParser = std::function<TagIdentity(std::string_view)>;

  struct OutboundCounter {
    std::int64_t success = 0;
    std::int64_t fastFail = 0;
    std::int64_t timeout = 0;
    std::int64_t blacklistCount = 0;
    std::int64_t attempts() const { return success + fastFail + timeout; }
    std::int64_t failures() const { return fastFail + timeout; }
  };

  // What the reporter knows about the moment of the report.
  struct SnapshotInputs {
    std::optional<std::string> activeAddressFamily;
    std::optional<std::string> activeNodeUuid;
    std::optional<std::string> activeProtocol;
    std::optional<std::string> appVersion;
    std::optional<std::int64_t> bypassEntryCount;
    std::string coreId;
    std::string coreVersion;
    TagParser tagParser;  // empty: the core's (XrayCore::parseTag)
    std::optional<std::string> protocolPreference;
    std::optional<std::vector<std::string>> securitySoftware;
  };

  static constexpr std::size_t maxOutbounds = 80;
  static constexpr std::size_t maxControlApplied = 10;
  static constexpr std::int64_t maxWindowSeconds = 604800;
  static constexpr int telemetrySchema = 3;
  static constexpr const char* platform = "linux";

  explicit NodeTelemetry(Clock& clock);
  // The process's one, on the system clock.
  static NodeTelemetry& instance();

  void recordProbe(const std::string& tag, NodeProbeBucket bucket);
  void recordBlacklist(const std::string& tag);
  void recordMonitorSwitch() { ++_monitorSwitches; }
  // "startup", "midSession" or "cdnLineFailed"; any other reason counts as "midSession".
  void recordCdnSwitch(std::string_view reason);
  void recordCdnReturn() { ++_toDirect; }
  void addOnCdnSeconds(std::int64_t seconds);
  void addOfflineSeconds(std::int64_t seconds);
  void recordMidSessionDeath() { ++_midSessionDeaths; }
  void recordTunOk() { ++_tunOk; }
  void recordTunFallback(std::string_view reason, const Classifier& classify);
  // Counts a start that failed with a TUN failure; answers whether it was one.
  bool recordStartFailureIfTun(std::string_view failure, const Classifier& classify);
  static bool isTunTotalFailure(std::string_view text);
  void recordControlApplied(std::string action, Json value, bool ok, std::int64_t delaySeconds);

  bool hasData() const;
  // The window's report, then every counter reset; none (and nothing reset)
  // when the window holds neither outbound nor start data.
  std::optional<Json> snapshotPayloadAndReset(const SnapshotInputs& in);

  // "@v6" suffix gives "v6"; prefixes "st-", "hy2-", "atls-" give
  // "shadowtls", "hysteria2", "anytls"; no prefix gives "reality"
  // (tag_identity::splitTag).
  static TagIdentity splitTag(std::string_view tag);

  // Read access for tests and the reporter.
  const std::vector<std::pair<std::string, OutboundCounter>>& outbounds() const { return _outbounds; }
  const std::vector<std::pair<std::string, std::int64_t>>& reasons() const { return _reasons; }
  std::int64_t windowStartMs() const { return _windowStartMs; }

 private:
  OutboundCounter& _counter(const std::string& tag);
  void _bumpReason(std::string_view text, const Classifier& classify);
  bool _hasStartData() const;
  Json _outboundEntries(const TagParser& parse) const;
  std::int64_t _nowMs() const;
  void _reset(std::int64_t nowMs);

  Clock& _clock;
  std::vector<std::pair<std::string, OutboundCounter>> _outbounds;  // in order of first use
  std::int64_t _tunOk = 0;
  std::int64_t _tunFallback = 0;
  std::int64_t _fallbackFailed = 0;
  std::int64_t _midSessionDeaths = 0;
  std::vector<std::pair<std::string, std::int64_t>> _reasons;
  std::int64_t _monitorSwitches = 0;
  std::int64_t _windowStartMs = 0;
  std::vector<std::pair<std::string, std::int64_t>> _toCdn;
  std::int64_t _toDirect = 0;
  std::int64_t _onCdnSeconds = 0;
  std::int64_t _offlineSeconds = 0;
  std::vector<Json> _controlApplied;
};

}  // namespace talpex
