/*
 * Fetches the server list, applies it to the host's state, stores it in the settings and orders it
 * by measured latency. The refresh entry points differ in when they skip, and all of them end in
 * _refreshFromApi, which retries, applies the list and tells the host. Work that waits takes a
 * hold on the host first and compares its account generation with _gen afterwards, so a sign-out
 * in between discards the result. The state itself lives in the host; kept here are the
 * generation, the count of running refreshes and the times that space them.
 */
#include "app/features/vpn/providers/node_list.h"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/one_shot_waiter.h"
#include "app/core/runtime/spawn.h"
#include "app/core/utils/ui_log.h"
#include "app/features/vpn/core/config_generator.h"
#include "app/features/vpn/core/xray_cdn.h"
#include "app/features/vpn/health/node_latency.h"
#include "app/features/vpn/providers/node_choice.h"

namespace talpex {
namespace {

std::optional<std::string> idOf(const std::optional<VpnNode>& node) {
  if (!node) return std::nullopt;
  return node->id;
}

}  // namespace

NodeList::NodeList(NodeListHost& host, Executor executor, Clock& clock, DebugConsole debug, Collaborators collaborators)
    : _host(host),
      _executor(std::move(executor)),
      _clock(clock),
      _debugSink(std::move(debug)),
      _c(std::move(collaborators)) {
  // The default pinger holds the clock by reference, so the clock must outlive it.
  if (!_c.ping) {
    _c.ping = [&clock](std::string host, std::int64_t port) {
      return node_latency::tcpPing(clock, std::move(host), port);
    };
  }
  if (!_c.rotateCdnSeed) _c.rotateCdnSeed = [] { XrayCdn::rotateSeed(); };
}

void NodeList::_start(Task<void> task) { spawn::start(_executor, std::move(task)); }

void NodeList::startChecks() {
  _checkTimer = std::make_unique<TickTimer>(_clock, _executor);
  std::weak_ptr<void> host = _host.holdForNodeList();
  // The callback keeps only a weak pointer to the host, since a strong one in a timer the host
  // indirectly owns would keep both alive. `this` is used only once the lock has succeeded.
  _checkTimer->every(kNodesCheckEvery, [this, host] {
    auto keep = host.lock();
    if (keep && _state().status() == VpnStatus::connected) _start(refreshIfDue());
  });
}

void NodeList::stopChecks() { _checkTimer.reset(); }

// Raising the generation makes a refresh that is waiting fail its next comparison with _gen.
// Clearing the time lets refreshIfDue pass its spacing test.
void NodeList::forgetAccount() {
  ++_gen;
  _lastRefreshAt.reset();
}

std::optional<std::string> NodeList::_storedLastNodeId() const { return _c.settings->lastNodeId(); }

// With nodes in the state or a usable cache, the caller returns at once and the refresh runs in
// the background; otherwise it waits for the fetch. The remembered id and the generation are read
// up front, so the background work belongs to the account that asked for it.
Task<void> NodeList::load() {
  auto hold = _host.holdForNodeList();
  const auto lastId = _storedLastNodeId();
  const auto gen = _gen;
  if (_state().error()) _update({.error = std::nullopt});
  if (!_state().nodes().empty()) {
    _start(spawn::invoke([this, hold, lastId, gen]() -> Task<void> {
      auto refresh = _refreshFromApi(lastId, gen);
      co_await std::move(refresh);
    }));
    co_return;
  }
  std::optional<std::string> cached;
  try {
    cached = _c.settings->cachedNodes();
    if (cached) {
      auto nodes = node_choice::decodeCached(*cached);
      if (!nodes.empty()) {
        // No current id is passed, so the remembered id decides: with "b" remembered and a, b
        // cached, b becomes current. If "b" is missing, the first primary node is taken.
        auto current = node_choice::afterRefresh(nodes, std::nullopt, lastId);
        _update({.currentNode = std::move(current), .nodes = std::move(nodes)});
        _start(spawn::invoke([this, hold, lastId, gen]() -> Task<void> {
          auto refresh = _refreshFromApi(lastId, gen);
          co_await std::move(refresh);
        }));
        co_return;
      }
    }
  } catch (const std::exception& e) {
    // An unreadable cache is no failure of the load: control goes on to the fetch below.
    _debug("Failed to restore cached nodes: " + errors::describe(e));
  }
  auto refresh = _refreshFromApi(lastId, gen);
  co_await std::move(refresh);
}

// The caller passes the generation, so that a task started late still counts for the account it
// was made for. With measureLatency the list is applied in the backend's order and a new
// measurement sorts it later; without it, known latencies sort it now.
Task<bool> NodeList::_refreshFromApi(std::optional<std::string> lastId, std::uint64_t gen, bool measureLatency) {
  auto hold = _host.holdForNodeList();
  // A count rather than a flag: load may overlap another refresh, and the
  // first to end must not clear the mark of the one still running.
  ++_refreshesRunning;
  // The destructor lowers the count on every way out, early returns and exceptions included.
  struct Running {
    int& count;
    ~Running() { --count; }
  } running{_refreshesRunning};
  std::string lastFailure;
  for (int attempt = 0; attempt < kFetchAttempts; ++attempt) {
    // Carried out of the handler because C++ forbids co_await inside a catch block, and the pause
    // before the next attempt is awaited below.
    std::optional<std::string> failure;
    try {
      auto fetch = _c.fetchNodes();
      auto fetched = co_await std::move(fetch);
      if (gen != _gen) co_return false;
      _c.rotateCdnSeed();
      // `fetched` stays in the backend's order, which afterRefresh relies on when it falls back to
      // the first primary node; only the copy is sorted.
      auto shown = fetched;
      if (!measureLatency && !_state().nodeLatencies().empty()) {
        shown = node_latency::sortNodesByLatency(fetched, _state().nodeLatencies());
      }
      auto cache = _cache(shown);
      co_await std::move(cache);
      // The cache write may suspend, so the generation is compared again before the state changes.
      if (gen != _gen) co_return false;
      // The current id is read after the waits, so a node picked during the fetch stays current if
      // the new list has it.
      auto current = node_choice::afterRefresh(fetched, idOf(_state().currentNode()), lastId);
      // An empty list keeps the old current node: copyWith cannot clear it.
      _update({.currentNode = std::move(current), .nodes = std::move(shown), .error = std::nullopt});
      // Only an applied list sets the time, so after a failed refresh the next check is not held
      // back.
      _lastRefreshAt = _clock.steadyNow();
      if (attempt > 0) _debug("loadNodes succeeded on retry #" + std::to_string(attempt));
      // Called after the update, because the host compares its running configuration with the new
      // list.
      _host.nodeListApplied();
      if (measureLatency) _start(checkAllLatencies());
      co_return true;
    } catch (const std::exception& e) {
      failure = errors::describe(e);
    }
    if (gen != _gen) co_return false;
    lastFailure = *failure;
    _debug("loadNodes attempt " + std::to_string(attempt + 1) + "/" + std::to_string(kFetchAttempts) +
           " failed: " + lastFailure);
    // The pauses are 1 s after the first failure and 3 s after the second; the last failure ends
    // the loop without one.
    if (attempt + 1 < kFetchAttempts) {
      auto pause = _clock.sleepFor(attempt == 0 ? std::chrono::seconds(1) : std::chrono::seconds(3));
      co_await std::move(pause);
    }
  }
  _debug("loadNodes: all attempts failed, last error: " + lastFailure);
  // The user sees an error only when there is no list to show.
  if (_state().nodes().empty()) {
    _update({.error = "Failed to load servers: " + lastFailure});
  } else {
    _debug("Node refresh failed (all retries), using cached nodes");
  }
  co_return false;
}

Task<void> NodeList::refreshIfDue() {
  auto hold = _host.holdForNodeList();
  if (_state().nodes().empty() || _refreshesRunning > 0) co_return;
  // A tick 200 s after the last applied refresh is skipped; at exactly 300 s it goes ahead.
  if (_lastRefreshAt && _clock.steadyNow() - *_lastRefreshAt < kRefreshSpacing) co_return;
  auto refresh = _refreshFromApi(_storedLastNodeId(), _gen, false);
  co_await std::move(refresh);
}

bool NodeList::_troubleRefreshAllowed() const {
  return _state().status() == VpnStatus::connected && !_state().nodes().empty() && _refreshesRunning == 0;
}

Task<void> NodeList::refreshWhenAllLinesDown() {
  auto hold = _host.holdForNodeList();
  if (!_troubleRefreshAllowed()) co_return;
  const auto now = _clock.steadyNow();
  if (_lastAllLinesDownRefreshAt && now - *_lastAllLinesDownRefreshAt < kAllLinesDownSpacing) co_return;
  // Set before the fetch, so a failed refresh uses up the 600 s as well.
  _lastAllLinesDownRefreshAt = now;
  UiLog::log("nodes: all lines down → refresh /nodes once");
  auto refresh = _refreshFromApi(_storedLastNodeId(), _gen, false);
  co_await std::move(refresh);
}

Task<void> NodeList::refreshOnCdnSwitch(std::string nodeId) {
  auto hold = _host.holdForNodeList();
  if (!_troubleRefreshAllowed()) co_return;
  const auto now = _clock.steadyNow();
  const auto it = _cdnRefreshAt.find(nodeId);
  // The spacing is per node: a switch on one node does not hold back a refresh for another.
  if (it != _cdnRefreshAt.end() && now - it->second < kCdnRefreshSpacing) co_return;
  _cdnRefreshAt[nodeId] = now;
  UiLog::log("nodes: switched to CDN → refresh /nodes once");
  auto refresh = _refreshFromApi(_storedLastNodeId(), _gen, false);
  co_await std::move(refresh);
}

Task<std::optional<bool>> NodeList::refreshForControl() {
  auto hold = _host.holdForNodeList();
  if (_state().nodes().empty() || _refreshesRunning > 0) co_return std::nullopt;
  const auto gen = _gen;
  auto refresh = _refreshFromApi(_storedLastNodeId(), gen, false);
  const bool applied = co_await std::move(refresh);
  // An account change during the refresh counts as skipped, not as failed.
  if (gen != _gen) co_return std::nullopt;
  if (!applied) co_return false;
  // Once round the loop, so that a reconnect the refresh started sets `connecting`.
  co_await asio::post(_executor, asio::use_awaitable);
  auto wait = _host.waitWhileConnecting();
  co_await std::move(wait);
  co_return true;
}

// Pings the primary nodes at the same time and waits for the last one. The probes share the
// results and the countdown through shared pointers and need no lock on the single event loop.
Task<void> NodeList::checkAllLatencies() {
  auto hold = _host.holdForNodeList();
  const auto gen = _gen;
  std::vector<VpnNode> primaries;
  for (const auto& n : _state().nodes()) {
    if (!n.isBackup) primaries.push_back(n);
  }
  const auto backups = _state().nodes().size() - primaries.size();
  _debug("checkAllLatencies: probing " + std::to_string(primaries.size()) + " primary nodes, skipped " +
         std::to_string(backups) + " backup nodes");
  const auto started = _clock.steadyNow();
  auto results = std::make_shared<std::vector<std::int64_t>>(primaries.size(), node_latency::kFailed);
  auto left = std::make_shared<std::size_t>(primaries.size());
  auto done = std::make_shared<OneShotWaiter>();
  // Without primaries no probe would ever wake the waiter, and the wait below would not end.
  if (primaries.empty()) done->wake();
  for (std::size_t i = 0; i < primaries.size(); ++i) {
    _start(spawn::invoke([this, hold, node = primaries[i], i, results, left, done]() -> Task<void> {
      try {
        auto ping = _pingNode(node);
        (*results)[i] = co_await std::move(ping);
      } catch (const std::exception&) {
        (*results)[i] = node_latency::kFailed;
      }
      // Reached after a failed ping too, since the handler above swallows it; a probe that skipped
      // the countdown would leave the wait hanging.
      if (--*left == 0) done->wake();
    }));
  }
  co_await done->wait(_executor, asio::use_awaitable);
  std::map<std::string, std::int64_t> latencies;
  std::size_t reachable = 0;
  for (std::size_t i = 0; i < primaries.size(); ++i) {
    latencies[primaries[i].id] = (*results)[i];
    if ((*results)[i] > 0) ++reachable;
  }
  _debug("checkAllLatencies: done in " + std::to_string(toMillis(_clock.steadyNow() - started)) + "ms — " +
         std::to_string(reachable) + "/" + std::to_string(primaries.size()) + " reachable");
  if (gen != _gen) co_return;
  // Sorts the list as it is now, not the one probed, because a refresh may have replaced it
  // meanwhile. Latencies are matched by node id.
  auto sorted = node_latency::sortNodesByLatency(_state().nodes(), latencies);
  auto current = _state().currentNode();
  if (!current) {
    current = node_choice::firstPrimaryOrFirst(sorted);
    // firstPrimaryOrFirst falls back to a backup node when there is no primary; such a node is not
    // selected automatically here.
    if (current && current->isBackup) current.reset();
  }
  _update({.currentNode = current, .nodes = sorted, .nodeLatencies = std::move(latencies)});
  if (!sorted.empty()) _start(_cache(std::move(sorted)));
}

Task<std::int64_t> NodeList::_pingNode(VpnNode node) {
  auto hold = _host.holdForNodeList();
  const auto v6 = ConfigGenerator::usableAddressV6(node);
  if (!v6) {
    auto ping = _c.ping(node.address, node.port);
    co_return co_await std::move(ping);
  }
  using namespace asio::experimental::awaitable_operators;
  auto ping4 = _c.ping(node.address, node.port);
  auto ping6 = _c.ping(*v6, node.port);
  // Waits for both pings, and an exception from either fails the probe. IPv4 wins when it
  // answered: 40 ms on v4 and 25 ms on v6 give 40, and v6 counts only if v4 is below 1.
  auto [v4Ms, v6Ms] = co_await (std::move(ping4) && std::move(ping6));
  co_return v4Ms >= 1 ? v4Ms : v6Ms;
}

Task<void> NodeList::_cache(std::vector<VpnNode> nodes) {
  auto hold = _host.holdForNodeList();
  // A cache swallows its errors: a refused key or a full disk must not
  // cost the user a node list that did arrive.
  try {
    // Encoding happens inside the try as well, so a list that cannot be encoded costs only a debug
    // line.
    auto store = _c.settings->setCachedNodes(node_choice::encodeCached(nodes));
    co_await std::move(store);
  } catch (const std::exception& e) {
    _debug("Failed to cache nodes: " + errors::describe(e));
  }
}

}  // namespace talpex
