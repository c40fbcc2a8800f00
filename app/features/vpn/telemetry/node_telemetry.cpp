/*
 * Adds up probe results, blacklistings, tunnel starts and CDN use between two reports, then turns
 * the sums into one JSON object. Recorders only add to counters kept as vectors of pairs, so order
 * of first use decides the order of the outbounds in the report. Taking the snapshot merges tags
 * that parse to the same identity, builds the report and clears the counters, opening the next
 * window at the instant the old one closed. A window with neither outbound nor start data gives no
 * report and keeps accumulating.
 */
#include "app/features/vpn/telemetry/node_telemetry.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "app/core/runtime/utf_text.h"
#include "app/features/vpn/core/xray_core.h"

namespace talpex {

namespace node_probe_bucket {
std::string toString(NodeProbeBucket b) {
  switch (b) {
    case NodeProbeBucket::success: return "NodeProbeBucket.success";
    case NodeProbeBucket::fastFail: return "NodeProbeBucket.fastFail";
    case NodeProbeBucket::timeout: return "NodeProbeBucket.timeout";
  }
  // Reached only by a value outside the enumerators; the switch has no default.
  return "NodeProbeBucket.success";
}
}  // namespace node_probe_bucket

namespace {

// The upper bound is applied last, so hi would win if lo were greater; the calls below keep lo at
// or under hi because the window is at least 1.
std::int64_t clamp(std::int64_t v, std::int64_t lo, std::int64_t hi) { return std::min(std::max(v, lo), hi); }

// Entries at zero are written too, so a reader sees every bucket of the table and not just those
// hit.
Json countsObject(const std::vector<std::pair<std::string, std::int64_t>>& counts) {
  Json out = Json::object();
  for (const auto& [k, v] : counts) out[k] = v;
  return out;
}

}  // namespace

NodeTelemetry::NodeTelemetry(Clock& clock)
    : _clock(clock),
      // The six buckets of the start-failure table, in its order.
      _reasons{{"deviceNotReady", 0}, {"timeout", 0},    {"wintunDriver", 0},
               {"tunConfigure", 0},   {"tunInbound", 0}, {"other", 0}},
      _toCdn{{"startup", 0}, {"midSession", 0}, {"cdnLineFailed", 0}} {
  _windowStartMs = _nowMs();
}

NodeTelemetry& NodeTelemetry::instance() {
  static NodeTelemetry telemetry(Clock::system());
  return telemetry;
}

std::int64_t NodeTelemetry::_nowMs() const {
  // Wall time, not a steady clock: it can jump when the system time is set, which is why the
  // window length is clamped later.
  return std::chrono::floor<std::chrono::milliseconds>(_clock.wallNow().time_since_epoch()).count();
}

// Finds the tag's counters, adding zeroed ones on first use. The reference holds only until
// another new tag is added, as the vector may then move its entries; callers increment through it
// at once.
NodeTelemetry::OutboundCounter& NodeTelemetry::_counter(const std::string& tag) {
  for (auto& [t, c] : _outbounds) {
    if (t == tag) return c;
  }
  return _outbounds.emplace_back(tag, OutboundCounter{}).second;
}

void NodeTelemetry::recordProbe(const std::string& tag, NodeProbeBucket bucket) {
  auto& c = _counter(tag);
  switch (bucket) {
    case NodeProbeBucket::success: ++c.success; break;
    case NodeProbeBucket::fastFail: ++c.fastFail; break;
    case NodeProbeBucket::timeout: ++c.timeout; break;
  }
}

void NodeTelemetry::recordBlacklist(const std::string& tag) { ++_counter(tag).blacklistCount; }

void NodeTelemetry::recordCdnSwitch(std::string_view reason) {
  for (auto& [k, v] : _toCdn) {
    if (k == reason) {
      ++v;
      return;
    }
  }
  // Relies on the constructor putting "midSession" second in _toCdn; reordering that table would
  // count unknown reasons elsewhere.
  ++_toCdn[1].second;  // "midSession"
}

void NodeTelemetry::addOnCdnSeconds(std::int64_t seconds) {
  // Zero and negative spans are dropped, so the total cannot shrink.
  if (seconds > 0) _onCdnSeconds += seconds;
}

void NodeTelemetry::addOfflineSeconds(std::int64_t seconds) {
  if (seconds > 0) _offlineSeconds += seconds;
}

void NodeTelemetry::_bumpReason(std::string_view text, const Classifier& classify) {
  // Without a classifier each failure counts as "other".
  const std::string bucket = classify ? classify(text) : "other";
  for (auto& [k, v] : _reasons) {
    if (k == bucket) {
      ++v;
      return;
    }
  }
  // A bucket name not in the table is appended with its first count. A reset zeroes it but keeps
  // it, so later reports with start data still list it.
  _reasons.emplace_back(bucket, 1);
}

void NodeTelemetry::recordTunFallback(std::string_view reason, const Classifier& classify) {
  ++_tunFallback;
  _bumpReason(reason, classify);
}

bool NodeTelemetry::isTunTotalFailure(std::string_view text) {
  // Compared in ASCII lower case, so "TUN Failed: x" matches as well.
  return utf_text::asciiLower(text).find("tun failed") != std::string::npos;
}

bool NodeTelemetry::recordStartFailureIfTun(std::string_view failure, const Classifier& classify) {
  if (!isTunTotalFailure(failure)) return false;
  ++_fallbackFailed;
  _bumpReason(failure, classify);
  return true;
}

void NodeTelemetry::recordControlApplied(std::string action, Json value, bool ok, std::int64_t delaySeconds) {
  Json entry = Json::object();
  entry["action"] = std::move(action);
  entry["value"] = std::move(value);
  entry["result"] = ok ? "ok" : "failed";
  entry["delaySeconds"] = std::max<std::int64_t>(delaySeconds, 0);
  _controlApplied.push_back(std::move(entry));
  // Keeps the newest entries: with the limit of 10, an eleventh pushes out the oldest.
  if (_controlApplied.size() > maxControlApplied) {
    _controlApplied.erase(
        _controlApplied.begin(),
        _controlApplied.begin() + static_cast<std::ptrdiff_t>(_controlApplied.size() - maxControlApplied));
  }
}

// Monitor switches, CDN use, offline time and applied controls are left out on purpose of this
// test: alone they do not trigger a report, but wait for a window that has outbound or start data.
bool NodeTelemetry::_hasStartData() const {
  return _tunOk > 0 || _tunFallback > 0 || _fallbackFailed > 0 || _midSessionDeaths > 0;
}

bool NodeTelemetry::hasData() const { return !_outbounds.empty() || _hasStartData(); }

TagIdentity NodeTelemetry::splitTag(std::string_view tag) { return tag_identity::splitTag(tag); }

// Sums the counters of tags that share one identity. If one tag has 3 successes and 1 timeout and
// another of the same identity has 2 fast fails, the single entry shows 6 attempts, 3 successes
// and 3 failures.
Json NodeTelemetry::_outboundEntries(const TagParser& parse) const {
  struct Merged {
    TagIdentity identity;
    OutboundCounter counts;
  };
  std::vector<Merged> merged;
  std::map<std::string, std::size_t> index;
  for (const auto& [tag, c] : _outbounds) {
    if (c.attempts() == 0 && c.blacklistCount == 0) continue;
    TagIdentity id = parse ? parse(tag) : XrayCore::parseTag(tag);
    // An absent alpn or cdnEdge gives an empty part between the bars, so it shares a key with an
    // empty one. The key must be built before id is moved from below.
    const std::string key = id.nodeUuid + "|" + id.protocol + "|" + id.addressFamily + "|" + id.alpn.value_or("") +
                            "|" + id.cdnEdge.value_or("");
    // For a known key emplace changes nothing and returns the existing entry, whose value is the
    // position in merged; a new key gets the position the push_back then fills.
    auto [it, added] = index.emplace(key, merged.size());
    if (added) merged.push_back({std::move(id), {}});
    auto& sum = merged[it->second].counts;
    sum.success += c.success;
    sum.fastFail += c.fastFail;
    sum.timeout += c.timeout;
    sum.blacklistCount += c.blacklistCount;
  }
  Json list = Json::array();
  // The cap counts merged identities, not raw tags; those used first get the places.
  for (std::size_t i = 0; i < merged.size() && i < maxOutbounds; ++i) {
    const auto& [id, c] = merged[i];
    Json e = Json::object();
    e["nodeUuid"] = id.nodeUuid;
    e["protocol"] = id.protocol;
    e["addressFamily"] = id.addressFamily;
    if (id.alpn) e["alpn"] = *id.alpn;
    if (id.cdnEdge) e["cdnEdge"] = *id.cdnEdge;
    e["attempts"] = c.attempts();
    e["successes"] = c.success;
    e["failures"] = c.failures();
    e["blacklistCount"] = c.blacklistCount;
    e["byOutcome"] = Json{{"success", c.success}, {"fastFail", c.fastFail}, {"timeout", c.timeout}};
    list.push_back(std::move(e));
  }
  return list;
}

std::optional<Json> NodeTelemetry::snapshotPayloadAndReset(const SnapshotInputs& in) {
  const bool startData = _hasStartData();
  Json outbounds = _outboundEntries(in.tagParser);
  // Returns before the reset, so CDN seconds, monitor switches and the window start carry over to
  // the next attempt.
  if (outbounds.empty() && !startData) return std::nullopt;
  const std::int64_t now = _nowMs();
  // Milliseconds rounded to whole seconds, then held between 1 and 604800: 1499 ms gives 1, 1500
  // ms gives 2, and 400 ms or a clock set back gives 1.
  const std::int64_t window = clamp(
      static_cast<std::int64_t>(std::llround(static_cast<double>(now - _windowStartMs) / 1000.0)), 1, maxWindowSeconds);
  Json r = Json::object();
  r["platform"] = platform;
  if (in.appVersion && !in.appVersion->empty()) r["appVersion"] = *in.appVersion;
  r["windowSeconds"] = window;
  r["telemetrySchema"] = telemetrySchema;
  r["signalSource"] = "probe";
  r["core"] = in.coreId;
  r["coreVersion"] = in.coreVersion;
  if (in.activeNodeUuid) r["activeNodeUuid"] = *in.activeNodeUuid;
  if (in.activeProtocol) r["activeProtocol"] = *in.activeProtocol;
  if (in.activeAddressFamily) r["activeAddressFamily"] = *in.activeAddressFamily;
  if (in.protocolPreference) r["protocolPreference"] = *in.protocolPreference;
  if (in.bypassEntryCount) r["bypassEntryCount"] = *in.bypassEntryCount;
  if (in.securitySoftware && !in.securitySoftware->empty()) r["securitySoftware"] = *in.securitySoftware;
  r["monitorSwitches"] = _monitorSwitches;
  const bool anyToCdn = std::any_of(_toCdn.begin(), _toCdn.end(), [](const auto& e) { return e.second > 0; });
  // The CDN block is left out while all its numbers are zero. Its seconds are capped at the
  // window: 700 s recorded in a 600 s window are reported as 600.
  if (_toDirect > 0 || _onCdnSeconds > 0 || anyToCdn) {
    r["cdnFallback"] = Json{
        {"toCdn", countsObject(_toCdn)}, {"toDirect", _toDirect}, {"onCdnSeconds", clamp(_onCdnSeconds, 0, window)}};
  }
  if (_offlineSeconds > 0) r["offlineSeconds"] = clamp(_offlineSeconds, 0, window);
  if (!_controlApplied.empty()) r["controlApplied"] = _controlApplied;
  r["outbounds"] = std::move(outbounds);
  if (startData) {
    r["winStart"] = Json{{"tunOk", _tunOk},
                         {"tunFallback", _tunFallback},
                         {"fallbackFailed", _fallbackFailed},
                         {"reasons", countsObject(_reasons)},
                         {"midSessionDeaths", _midSessionDeaths}};
  }
  // Takes the same instant the window was measured with, so no time falls between two windows. It
  // must come after the last counter is read into the report.
  _reset(now);
  return r;
}

void NodeTelemetry::_reset(std::int64_t nowMs) {
  // Outbounds are erased, while the reason and CDN tables below keep their names and order and
  // only drop to zero; recordCdnSwitch needs its second entry to stay in place.
  _outbounds.clear();
  _tunOk = _tunFallback = _fallbackFailed = _midSessionDeaths = _monitorSwitches = 0;
  _toDirect = _onCdnSeconds = _offlineSeconds = 0;
  for (auto& [k, v] : _reasons) v = 0;
  for (auto& [k, v] : _toCdn) v = 0;
  _controlApplied.clear();
  _windowStartMs = nowMs;
}

}  // namespace talpex
