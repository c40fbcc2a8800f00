#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/runtime/clock.h"
#include "app/core/runtime/shared_task.h"
#include "app/features/vpn/core/core_control.h"
#include "app/features/vpn/health/outbound_health.h"
#include "app/features/vpn/telemetry/node_telemetry.h"

namespace talpex {

// The line monitor's probing: one probe through a line, probes of several
// lines at once and a round over a set of lines; the pause while the machine
// is offline (with the offline time counted) and the pauses between rounds.
// A probe failure is held against the line only when a reachability check
// says the network is up. stop() ends it for good: pauses end at once, and
// every probe still out answers "unobserved" and records nothing.
//
// Made with create(); its coroutines hold it.
class LineProber final : public std::enable_shared_from_this<LineProber> {
  struct Passkey {};

 public:
  using Record = std::shared_ptr<OutboundHealth>;
  // One round: tag -> delay (none: down or skipped), skipped tags first.
  using Round = std::vector<std::pair<std::string, std::optional<std::int64_t>>>;
  using RecordWhen = std::function<bool(const std::string& tag)>;
  using DebugSink = std::function<void(const std::string&)>;

  static constexpr std::int64_t kDefaultConnectMs = 15000;
  static constexpr std::int64_t kGroupConnectMs = 6000;
  static constexpr std::int64_t kTimeoutAboveMs = 5000;
  static constexpr Duration kThoroughSpacing = std::chrono::seconds(5);
  static constexpr Duration kTrustSuccessFor = std::chrono::seconds(35);

  struct Options {
    bool record = true;
    std::optional<std::int64_t> timeoutMs;
    bool trustRecent = false;
  };

  // What it probes through and asks: the core's control, the check URL and
  // the creator's reachability and IPv6 checks (errors count as online and
  // as a usable IPv6 path; none given: always so).
  struct Setup {
    CoreControl* control = nullptr;
    std::string checkUrl;
    std::function<Task<bool>(bool thorough)> isOnline;
    std::function<Task<bool>()> hasUsableIpv6;
    std::function<bool(const std::string& tag)> isV6Tag;
  };

  static std::shared_ptr<LineProber> create(Setup setup, Executor executor, Clock& clock, NodeTelemetry& telemetry,
                                            DebugSink debug);
  LineProber(Passkey, Setup setup, Executor executor, Clock& clock, NodeTelemetry& telemetry, DebugSink debug);

  void stop();

  // True when the quick check finds no usable network: probing pauses and
  // the offline time starts. Also learns whether IPv6 is usable.
  Task<bool> pauseForNetwork();
  // An IPv6 line while IPv6 is not usable.
  bool skipV6(const std::string& tag) const;
  // A pause between rounds; stop() ends it early.
  Task<void> sleep(Duration d);

  Task<ProbeOutcome> probeOnce(Record health, Options options);
  // Every record probed at once; `recordWhen` (when given) decides per tag
  // whether the outcome is recorded.
  Task<std::vector<ProbeOutcome>> probeEach(std::vector<Record> records, Options options, RecordWhen recordWhen = {});
  // One round over the records (IPv6 lines skipped while IPv6 is not
  // usable), logged under `label` when it is not empty; none when an outcome
  // was unobserved.
  Task<std::optional<Round>> probeRound(std::vector<Record> records, std::string label, RecordWhen recordWhen);

 private:
  void _accountOffline(bool offline);
  Task<bool> _offlineAfterFailure(SteadyTime probeStart, bool trustRecent);
  Task<bool> _thoroughCheck();
  void _debug(const std::string& text) const;

  Setup _setup;
  Executor _executor;
  Clock& _clock;
  NodeTelemetry& _telemetry;
  DebugSink _debugSink;
  bool _stopped = false;

  std::optional<SteadyTime> _offlineSince;
  std::optional<SteadyTime> _pauseNotedAt;
  bool _ipv6Usable = true;
  std::optional<SteadyTime> _lastProbeSuccessAt;
  std::optional<SteadyTime> _lastReachabilityCheckAt;
  bool _lastReachabilityOnline = true;
  SharedTask<bool> _reachabilityCheckInFlight;
  // Pauses between rounds, cancelled by stop().
  std::map<std::uint64_t, Timer*> _sleepers;
  std::uint64_t _nextSleeper = 0;
};

}  // namespace talpex
