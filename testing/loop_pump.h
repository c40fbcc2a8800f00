#pragma once

#include <chrono>
#include <functional>

#include "app/core/runtime/asio.h"

namespace talpex::testkit {

// Runs the loop's handlers until `done` holds, for work that waits on real
// sockets and peer processes. Gives up after `limit` of real time (a hung
// test fails instead of hanging) and answers whether `done` held.
bool pumpUntil(asio::io_context& io, const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(10));

// Runs handlers until none has been ready for `quiet` of real time: for
// waiting until socket work is stuck (a full send buffer, an unanswered
// request) before the virtual clock is moved past a time-out.
void pumpUntilQuiet(asio::io_context& io, std::chrono::milliseconds quiet = std::chrono::milliseconds(100));

// Runs the loop until no work is left, at most `limit` of real time, and
// answers whether it ran dry. Call it before a loop goes away when the work
// must finish: a blocking job still out on its own thread (thread_call)
// counts as work until its result is back (a loop freed before that drops
// the result).
bool drain(asio::io_context& io, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace talpex::testkit
