/*
 * Keeps the health record of one line and decides when it is blacklisted and released. Recorded
 * outcomes go into a bounded ring and to telemetry; failures in a row start a timed blacklist, and
 * a success lifts it early. Expiry has two sides: isBlacklisted() turns false by time alone, but
 * checkExpiry() has to be called to release or renew the line, so callers run it before they test
 * the state.
 */
#include "app/features/vpn/health/outbound_health.h"

#include <algorithm>
#include <utility>

namespace talpex {

namespace health_event_type {

std::string toString(HealthEventType t) {
  switch (t) {
    case HealthEventType::success: return "HealthEventType.success";
    case HealthEventType::timeout: return "HealthEventType.timeout";
    case HealthEventType::handshakeFail: return "HealthEventType.handshakeFail";
    case HealthEventType::rst: return "HealthEventType.rst";
  }
  return "HealthEventType.unknown";
}

NodeProbeBucket bucketOf(HealthEventType t) {
  switch (t) {
    case HealthEventType::success: return NodeProbeBucket::success;
    case HealthEventType::timeout: return NodeProbeBucket::timeout;
    case HealthEventType::handshakeFail:
    case HealthEventType::rst: return NodeProbeBucket::fastFail;
  }
  return NodeProbeBucket::fastFail;
}

}  // namespace health_event_type

OutboundHealth::OutboundHealth(std::string tag, Clock& clock, NodeTelemetry& telemetry)
    : _tag(std::move(tag)), _clock(clock), _telemetry(telemetry) {}

bool OutboundHealth::isBlacklisted() const { return _blacklistedUntil && _clock.steadyNow() < *_blacklistedUntil; }

int OutboundHealth::recentFailures() const {
  return static_cast<int>(std::count_if(_recentOutcomes.begin(), _recentOutcomes.end(),
                                        [](HealthEventType t) { return t != HealthEventType::success; }));
}

double OutboundHealth::failureRate() const {
  if (_recentOutcomes.empty()) return 0.0;
  return static_cast<double>(recentFailures()) / static_cast<double>(_recentOutcomes.size());
}

void OutboundHealth::reset() {
  _recentOutcomes.clear();
  _consecutiveFailures = 0;
  _blacklistedUntil.reset();
}

void OutboundHealth::recordEvent(HealthEventType kind) {
  _recentOutcomes.push_back(kind);
  if (_recentOutcomes.size() > kRingSize) _recentOutcomes.pop_front();
  _telemetry.recordProbe(_tag, health_event_type::bucketOf(kind));
  if (kind == HealthEventType::success) {
    _consecutiveFailures = 0;
    // Only a blacklist still in force is lifted here, and the cleared ring loses the new success
    // too, so failureRate() starts again from 0. An expired one is left to checkExpiry().
    if (isBlacklisted()) {
      _blacklistedUntil.reset();
      _recentOutcomes.clear();
      _debug("HealthMonitor: [" + _tag + "] unblacklisted on success");
    }
    return;
  }
  ++_consecutiveFailures;
  // Failures during a blacklist are still counted but do not extend it.
  if (!isBlacklisted() && _consecutiveFailures >= kFailuresToBlacklist) _blacklist();
}

void OutboundHealth::checkExpiry() {
  // The instant of expiry itself counts as expired: isBlacklisted() is already false then.
  if (!_blacklistedUntil || _clock.steadyNow() < *_blacklistedUntil) return;
  // The ring is judged as it stands: 30 failed outcomes release the line, 31 blacklist it for
  // another 300 s.
  if (recentFailures() < kRenewAtFailures) {
    _blacklistedUntil.reset();
    _debug("HealthMonitor: [" + _tag + "] blacklist expired");
    return;
  }
  _blacklist();
  _debug("HealthMonitor: [" + _tag + "] blacklist renewed");
}

void OutboundHealth::_blacklist() {
  // Counting starts afresh, so three more failures in a row are needed before this path can be
  // taken again through recordEvent().
  _consecutiveFailures = 0;
  _blacklistedUntil = _clock.steadyNow() + kBlacklistFor;
  _debug("HealthMonitor: [" + _tag + "] blacklisted for 5 min");
  _telemetry.recordBlacklist(_tag);
  // Runs last, when the expiry is already set, so a callback that looks at this record sees it
  // blacklisted. A renewal comes through here as well.
  if (onBlacklisted) onBlacklisted();
}

void OutboundHealth::_debug(const std::string& text) const {
  if (console) console(text);
}

}  // namespace talpex
