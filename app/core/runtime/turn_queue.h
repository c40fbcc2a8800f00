#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/one_shot_waiter.h"

namespace talpex {

// Turns in the order they are taken, on one loop: the holder of a turn goes
// on (ready()) once every turn taken before it has ended, that is once those
// Turn objects are gone, however their work ended (a turn given up before
// its ready() ends too, in its place). No locks.
class TurnQueue {
  struct State {
    std::uint64_t next = 0;         // the ticket of the next turn taken
    std::uint64_t serving = 0;      // the oldest turn not yet ended
    std::set<std::uint64_t> ended;  // turns ended out of order, above `serving`
    std::map<std::uint64_t, std::shared_ptr<OneShotWaiter>> waiting;
    void end(std::uint64_t ticket);
  };

 public:
  class Turn {
   public:
    Turn(Turn&& other) noexcept;
    Turn& operator=(Turn&&) = delete;
    ~Turn();
    // Completes when every turn taken before this one has ended.
    Task<void> ready();

   private:
    friend class TurnQueue;
    Turn(std::shared_ptr<State> state, std::uint64_t ticket) : _state(std::move(state)), _ticket(ticket) {}

    std::shared_ptr<State> _state;
    std::uint64_t _ticket = 0;
  };

  // The next turn, in line from now.
  Turn take();

 private:
  std::shared_ptr<State> _state = std::make_shared<State>();
};

}  // namespace talpex
