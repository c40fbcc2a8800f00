#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "app/core/runtime/clock.h"
#include "app/features/vpn/telemetry/node_telemetry.h"

namespace talpex {

enum class HealthEventType { success, timeout, handshakeFail, rst };

namespace health_event_type {
// "HealthEventType." followed by the member's name.
std::string toString(HealthEventType t);
// success -> success; handshakeFail and rst -> fastFail; timeout -> timeout.
NodeProbeBucket bucketOf(HealthEventType t);
}  // namespace health_event_type

// What one probe of a line says. `observed` false: nothing about the line
// (the monitor stopped, the machine is offline, a local control fault);
// no delay with `observed` true: the line failed.
struct ProbeOutcome {
  std::optional<std::int64_t> delay;
  bool observed = false;
};

// The health record of one outbound line: failures in a row, a blacklist
// and the ring of its last 100 recorded outcomes.
class OutboundHealth {
 public:
  using Console = std::function<void(const std::string&)>;

  static constexpr std::size_t kRingSize = 100;
  static constexpr int kFailuresToBlacklist = 3;
  static constexpr int kRenewAtFailures = 31;
  static constexpr Duration kBlacklistFor = std::chrono::seconds(300);

  OutboundHealth(std::string tag, Clock& clock, NodeTelemetry& telemetry);

  // Runs after the line is blacklisted (main lines only).
  std::function<void()> onBlacklisted;
  // Debug output; none writes nothing.
  Console console;

  void recordEvent(HealthEventType kind);
  // At or after expiry: released below 31 failed outcomes, else blacklisted again.
  void checkExpiry();
  void reset();

  const std::string& tag() const { return _tag; }
  int consecutiveFailures() const { return _consecutiveFailures; }
  const std::optional<SteadyTime>& blacklistedUntil() const { return _blacklistedUntil; }
  const std::deque<HealthEventType>& recentOutcomes() const { return _recentOutcomes; }
  bool isBlacklisted() const;
  int recentFailures() const;
  double failureRate() const;

 private:
  void _blacklist();
  void _debug(const std::string& text) const;

  std::string _tag;
  Clock& _clock;
  NodeTelemetry& _telemetry;
  int _consecutiveFailures = 0;
  std::optional<SteadyTime> _blacklistedUntil;
  std::deque<HealthEventType> _recentOutcomes;
};

}  // namespace talpex
