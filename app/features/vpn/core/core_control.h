#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/runtime/clock.h"
#include "app/core/runtime/observable.h"
#include "app/features/vpn/data/traffic_stats.h"

namespace talpex {

// A running listening of the traffic stream; dropping it stops the wait and
// the call in flight.
class TrafficSubscription {
 public:
  virtual ~TrafficSubscription() = default;
};

// How the rest of the engine steers and watches the running proxy core.
class CoreControl {
 public:
  using TrafficListener = std::function<void(const TrafficStats&)>;

  virtual ~CoreControl() = default;

  // About one item a second, the first always zero; never ends with an error.
  virtual std::unique_ptr<TrafficSubscription> traffic(Executor executor, TrafficListener listener) = 0;
  // The delay in ms through the line, or none when the check through it
  // failed; StateError for a local fault, TimeoutError past `limit`.
  virtual Task<std::optional<std::int64_t>> probe(std::string tag, Duration limit, std::int64_t connectTimeoutMs,
                                                  std::string url) = 0;
  // Tag -> delay of the observatory's alive lines among `tags`, in reply order.
  virtual Task<std::vector<std::pair<std::string, std::int64_t>>> recentDelays(std::vector<std::string> tags) = 0;
  // Never fails: none for no known tag and for a core that does not answer.
  virtual Task<std::optional<std::string>> activeOutboundTag(Duration timeout = std::chrono::milliseconds(500)) = 0;
  // "" removes the override; `selector` is not used.
  virtual Task<void> selectOutbound(std::string selector, std::string tag) = 0;

  // How many calls to the core's control API have failed (a run of failed
  // traffic polls counts once, at its first): a failure may mean the core
  // is gone, so a listener hears each one as it happens. Engine loop.
  const Observable<std::uint64_t>& failedCalls() const { return _failedCalls; }
  // Whether the calls are failing now: from a failure until the core
  // answers a call again (the traffic poll's retries keep it so), and how
  // many such runs of failures have begun.
  bool failing() const { return _failing; }
  std::uint64_t failureRuns() const { return _failureRuns; }

  // What the implementations report of each call that reached the core or
  // failed to: a counted failure, a failure of a run already counted, an answer.
  void noteFailedCall() {
    _fail();
    _failedCalls.set(_failedCalls.get() + 1);
  }
  void noteFailureGoesOn() { _fail(); }
  void noteAnsweredCall() { _failing = false; }

 private:
  void _fail() {
    if (!_failing) ++_failureRuns;
    _failing = true;
  }

  Observable<std::uint64_t> _failedCalls{0};
  bool _failing = false;
  std::uint64_t _failureRuns = 0;
};

}  // namespace talpex

namespace talpex::core_control {

inline constexpr Duration kActiveTagLimit = std::chrono::milliseconds(500);

// The core's active outbound tag within 500 ms; none when the core does not
// answer in time or at all.
Task<std::optional<std::string>> fetchActiveOutboundTag(CoreControl& control, Clock& clock);

}  // namespace talpex::core_control
