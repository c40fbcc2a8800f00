/*
 * Hands out numbered tickets and lets their holders go on in that order. A turn's destructor ends
 * its ticket, which moves the serving number on and wakes the holder waiting for it, if there is
 * one.
 */
#include "app/core/runtime/turn_queue.h"

#include <utility>

namespace talpex {

void TurnQueue::State::end(std::uint64_t ticket) {
  waiting.erase(ticket);
  // If ticket 1 ends while 0 is serving, it is only noted; when 0 ends, serving passes over 1 and
  // stops at 2.
  if (ticket != serving) {
    ended.insert(ticket);
    return;
  }
  ++serving;
  while (ended.erase(serving) != 0) ++serving;
  if (auto it = waiting.find(serving); it != waiting.end()) {
    auto next = std::move(it->second);
    waiting.erase(it);
    next->wake();
  }
}

// The moved-from turn is left with a null state, so its destructor ends nothing.
TurnQueue::Turn::Turn(Turn&& other) noexcept : _state(std::move(other._state)), _ticket(other._ticket) {}

TurnQueue::Turn::~Turn() {
  if (_state) _state->end(_ticket);
}

Task<void> TurnQueue::Turn::ready() {
  if (_ticket == _state->serving) co_return;
  auto waiter = std::make_shared<OneShotWaiter>();
  _state->waiting[_ticket] = waiter;
  const Executor executor = co_await asio::this_coro::executor;
  co_await waiter->wait(executor, asio::use_awaitable);
}

TurnQueue::Turn TurnQueue::take() { return Turn(_state, _state->next++); }

}  // namespace talpex
