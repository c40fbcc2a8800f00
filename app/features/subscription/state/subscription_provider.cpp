/*
 * Runs a load as a chain of coroutines: loadSubscription notes the epoch, _attemptWithRetries
 * repeats _attempt with waits in between, and _finish publishes the outcome. A reset raises the
 * epoch, so a load begun earlier finds its number outdated and leaves the state alone. The
 * questions about blocking and starting are answered from the held state and the failure flag,
 * without a request.
 */
#include "app/features/subscription/state/subscription_provider.h"

#include <fmt/format.h>

#include "app/core/runtime/awaited.h"
#include "app/core/runtime/errors.h"

namespace talpex {

SubscriptionNotifier::SubscriptionNotifier(std::shared_ptr<SubscriptionRepository> repository, Executor executor,
                                           Clock& clock, Console console, ControlHooks control)
    : _repository(std::move(repository)),
      _executor(std::move(executor)),
      _clock(clock),
      _console(std::move(console)),
      _control(std::move(control)) {}

Task<std::optional<Subscription>> SubscriptionNotifier::loadSubscription(bool preservePrevious) {
  // Keeps the notifier alive until the load ends, even if its other owners let go meanwhile.
  auto self = shared_from_this();
  const std::uint64_t epoch = _epoch;
  // Copied before the state turns to loading, which would replace the value.
  std::optional<Subscription> previous = _previous();
  const bool keepPrevious = preservePrevious && previous.has_value();
  if (!keepPrevious) _state.set(State::loading());
  auto attempts = _attemptWithRetries();
  Attempt result = co_await std::move(attempts);
  co_return _finish(std::move(result), epoch, keepPrevious ? std::move(previous) : std::nullopt);
}

const Subscription* SubscriptionNotifier::held() const {
  const auto* value = _state.get().valueOrNull();
  // Two layers can be empty: the state may carry no value, or its value may be none, as after a
  // reset. The pointer leads into the state, so use it before the state is set again.
  return value != nullptr && value->has_value() ? &**value : nullptr;
}

bool SubscriptionNotifier::blocksConnections(WallTime now) const {
  const Subscription* subscription = held();
  return subscription != nullptr && subscription->isConnectionBlocked(now);
}

bool SubscriptionNotifier::allowsStart(WallTime now) const {
  return subscription::canStartVpnWithSubscription(held(), readFailed(), now);
}

std::optional<Subscription> SubscriptionNotifier::_previous() const {
  const auto* value = _state.get().valueOrNull();
  return value != nullptr ? *value : std::nullopt;
}

Task<SubscriptionNotifier::Attempt> SubscriptionNotifier::_attemptWithRetries() {
  Attempt result;
  for (int attempt = 1; attempt <= maxAttempts; ++attempt) {
    auto run = _attempt();
    result = co_await std::move(run);
    if (result.subscription) co_return result;
    _say(fmt::format("[Subscription] attempt {} of {} failed: {}", attempt, maxAttempts,
                     errors::describe(result.failure)));
    // Failures 1 and 2 are followed by waits of 1 s and 3 s; the third returns at once, with its
    // exception in the result.
    if (attempt < maxAttempts) {
      auto wait = _wait(attempt == 1 ? firstRetryDelay : secondRetryDelay);
      co_await std::move(wait);
    }
  }
  co_return result;
}

std::optional<Subscription> SubscriptionNotifier::_finish(Attempt result, std::uint64_t epoch,
                                                          std::optional<Subscription> kept) {
  const bool current = epoch == _epoch;
  if (result.subscription) {
    if (current) {
      _lastLoadFailed = false;
      _state.set(State::data(result.subscription));
    }
    // The subscription is still whole here; it is moved out only by the return below.
    if (_control.onControl) _control.onControl(result.subscription->control, result.generation);
    return current ? std::move(result.subscription) : std::nullopt;
  }
  if (!current) return std::nullopt;
  // Set ahead of the state, so that whoever reacts to the state change finds allowsStart already
  // refusing.
  _lastLoadFailed = true;
  if (!kept) {
    _state.set(State::error(result.failure));
    return std::nullopt;
  }
  // The state looks like that of a good load; only the flag tells them apart, and it keeps
  // allowsStart false although held() gives a subscription.
  _state.set(State::data(kept));
  return kept;
}

Task<SubscriptionNotifier::Attempt> SubscriptionNotifier::_attempt() {
  Attempt attempt;
  attempt.generation = _control.generation ? _control.generation() : 0;
  // The failure arrives as a value, which lets the retry loop wait without a catch block, where
  // co_await is not allowed.
  auto fetch = awaited::outcome(_repository->getSubscription());
  auto got = co_await std::move(fetch);
  attempt.subscription = std::move(got.value);
  attempt.failure = got.failure;
  co_return attempt;
}

Task<void> SubscriptionNotifier::_wait(Duration d) {
  auto timer = _clock.makeTimer(_executor);
  co_await timer->asyncWait(d, asio::use_awaitable);
}

void SubscriptionNotifier::reset() {
  ++_epoch;
  _lastLoadFailed = false;
  _state.set(State::data(std::nullopt));
}

void SubscriptionNotifier::_say(const std::string& line) const {
  if (_console) _console(line);
}

}  // namespace talpex
