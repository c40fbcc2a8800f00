/*
 * Keeps the counters, line scripts, faults, observations and balancer override behind one mutex.
 * Methods that touch this data lock for themselves and return copies, so callers hold no reference
 * into it. The mutex is not recursive: a method that holds it may call _principleTargetsLocked,
 * which expects the lock, but not another locking method. A proxied connection passes through
 * route, opened and take, then addTraffic as bytes move, and closed at the end.
 */
#include "fake_core_state.h"

#include <algorithm>

namespace fake_core {

State::State(Config config) : _config(std::move(config)) {
  // Registers both directions at zero, so a query lists them before any traffic. Tag "a" gives
  // "inbound>>>a>>>traffic>>>uplink" and the same with "downlink".
  auto registerCounters = [this](const std::string& kind, const std::string& tag) {
    for (const char* dir : {"uplink", "downlink"}) {
      const std::string name = kind + ">>>" + tag + ">>>traffic>>>" + dir;
      // The index stores a position in _counters. Entries are only appended, never removed or
      // reordered, so positions stay valid.
      _counterIndex[name] = _counters.size();
      _counters.emplace_back(name, 0);
    }
  };
  // Reads _config, as the config parameter has already been moved from.
  for (const auto& tag : _config.inboundTags) registerCounters("inbound", tag);
  registerCounters("inbound", "api");
  for (const auto& tag : _config.outbounds) {
    registerCounters("outbound", tag);
    _lines[tag] = LineScript{};
  }
}

void State::add(const std::string& name, std::int64_t bytes) {
  std::lock_guard lock(_mutex);
  auto it = _counterIndex.find(name);
  if (it == _counterIndex.end()) {
    // The size before the append is the position the new counter is about to take.
    it = _counterIndex.emplace(name, _counters.size()).first;
    _counters.emplace_back(name, 0);
  }
  _counters[it->second].second += bytes;
}

// Takes no lock itself, because add locks on each call and holding the mutex here would deadlock.
// The counters therefore change one by one, and a query in between can see only some of them
// raised.
void State::addTraffic(const std::string& inbound, const std::string& line, std::int64_t up, std::int64_t down) {
  if (up > 0) add("inbound>>>" + inbound + ">>>traffic>>>uplink", up);
  if (down > 0) add("inbound>>>" + inbound + ">>>traffic>>>downlink", down);
  if (!line.empty() && up > 0) add("outbound>>>" + line + ">>>traffic>>>uplink", up);
  if (!line.empty() && down > 0) add("outbound>>>" + line + ">>>traffic>>>downlink", down);
}

std::vector<std::pair<std::string, std::int64_t>> State::query(const std::string& pattern, bool reset) {
  std::lock_guard lock(_mutex);
  std::vector<std::pair<std::string, std::int64_t>> out;
  for (auto& [name, value] : _counters) {
    if (name.find(pattern) == std::string::npos) continue;
    out.emplace_back(name, value);
    // Zeroed under the same lock that read it, so bytes added by another thread fall into this
    // result or the next and are not lost.
    if (reset) value = 0;
  }
  return out;
}

LineTurn State::take(const std::string& tag) {
  std::lock_guard lock(_mutex);
  const auto it = _lines.find(tag);
  // A default LineTurn is dead, so an unknown tag acts as a dead line.
  if (it == _lines.end()) return LineTurn{};
  LineScript& line = it->second;
  ++line.connections;
  // Scripted failures come before the mode: with failNext at 2 the next two connections are dead
  // and the third gets the line's mode.
  if (line.failNext > 0) {
    --line.failNext;
    return LineTurn{};
  }
  return LineTurn{line.mode, line.slowMs, line.releases};
}

// Compares counts instead of a flag, so a release frees only those already waiting: a connection
// that took 3 goes on once the count is 4, while one arriving later takes 4 and waits. Leaving
// hold mode also frees the waiters.
bool State::releasedSince(const std::string& tag, std::uint64_t releases) {
  std::lock_guard lock(_mutex);
  const auto it = _lines.find(tag);
  return it == _lines.end() || it->second.releases != releases || it->second.mode != LineMode::hold;
}

std::string State::route(const std::string& inboundTag) {
  const std::string probe = "probe~";
  // "probe~a" goes straight to line "a", whatever the balancer or override says.
  if (inboundTag.rfind(probe, 0) == 0) return inboundTag.substr(probe.size());
  std::lock_guard lock(_mutex);
  if (!_config.mainIsBalancer) return _config.mainOutbound;
  // With a balancer the override comes first, then the alive target with the lowest delay, then
  // the fallback tag.
  if (!_override.empty()) return _override;
  const auto targets = _principleTargetsLocked();
  if (!targets.empty()) return targets.front();
  return _config.balancer ? _config.balancer->fallbackTag : "";
}

void State::script(const std::string& tag, LineMode mode, int slowMs) {
  std::lock_guard lock(_mutex);
  // Throws std::out_of_range for a tag that is not a configured outbound. Pending failures and the
  // release count are left as they are.
  auto& line = _lines.at(tag);
  line.mode = mode;
  line.slowMs = slowMs;
}

void State::failNext(const std::string& tag, int count) {
  std::lock_guard lock(_mutex);
  _lines.at(tag).failNext = count;
}

void State::release(const std::string& tag) {
  std::lock_guard lock(_mutex);
  // The mode stays hold, so connections that come after this are held again.
  ++_lines.at(tag).releases;
}

void State::opened(const std::string& inbound) {
  std::lock_guard lock(_mutex);
  // This total only grows, while _open drops again in closed.
  ++_connections[inbound];
  ++_open[inbound];
}

void State::closed(const std::string& inbound) {
  std::lock_guard lock(_mutex);
  --_open[inbound];
}

void State::called(const std::string& method) {
  std::lock_guard lock(_mutex);
  ++_calls[method];
}

std::optional<MethodFault> State::fault(const std::string& method) {
  std::lock_guard lock(_mutex);
  const auto it = _faults.find(method);
  if (it == _faults.end()) return std::nullopt;
  return it->second;
}

void State::setFault(const std::string& method, std::optional<MethodFault> fault) {
  std::lock_guard lock(_mutex);
  if (fault) {
    _faults[method] = *fault;
  } else {
    _faults.erase(method);
  }
}

std::vector<Observation> State::view() {
  std::lock_guard lock(_mutex);
  return _view;
}

void State::observe(std::vector<Observation> view) {
  std::lock_guard lock(_mutex);
  _view = std::move(view);
}

// The caller must hold _mutex. Without a balancer there are no targets.
std::vector<std::string> State::_principleTargetsLocked() const {
  if (!_config.balancer) return {};
  std::vector<Observation> alive;
  for (const auto& o : _view) {
    // A selector entry matches as a prefix: "eu" selects "eu-1" but not "my-eu".
    const bool selected = std::any_of(_config.balancer->selector.begin(), _config.balancer->selector.end(),
                                      [&](const std::string& p) { return o.tag.rfind(p, 0) == 0; });
    if (selected && o.alive) alive.push_back(o);
  }
  // Equal delays keep the order of the view: a at 30, b at 10 and c at 10 give b, c, a.
  std::stable_sort(alive.begin(), alive.end(), [](const auto& a, const auto& b) { return a.delay < b.delay; });
  std::vector<std::string> tags;
  for (const auto& o : alive) tags.push_back(o.tag);
  return tags;
}

std::vector<std::string> State::principleTargets() {
  std::lock_guard lock(_mutex);
  return _principleTargetsLocked();
}

std::string State::overrideTarget() {
  std::lock_guard lock(_mutex);
  return _override;
}

void State::setOverride(std::string target) {
  std::lock_guard lock(_mutex);
  _override = std::move(target);
}

nlohmann::json State::report() {
  std::lock_guard lock(_mutex);
  // Starts as an object so that a configuration without outbounds reports {} and not null.
  nlohmann::json lines = nlohmann::json::object();
  for (const auto& [tag, line] : _lines) lines[tag] = line.connections;
  return {{"override", _override}, {"calls", _calls},  {"connections", _connections},
          {"open", _open},         {"lines", lines}};
}

}  // namespace fake_core
