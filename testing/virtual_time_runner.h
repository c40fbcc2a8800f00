#pragma once

#include <chrono>
#include <functional>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/clock.h"
#include "testing/virtual_clock.h"

namespace talpex::testkit {

// Moves a virtual clock forward while real sockets carry traffic: before
// each deadline fires, the loop is pumped until it has been quiet for
// `quiet` of real time, so that work on the wire ends before virtual time
// moves on. Timers armed on the way fire too when they fall within `d`.
void advanceWithSockets(asio::io_context& io, VirtualClock& clock, Duration d,
                        std::chrono::milliseconds quiet = std::chrono::milliseconds(20));

// As above, and before each deadline also until `settled` holds (say, no
// call is in flight but those the test holds on purpose), for peers whose
// answers may take longer than any quiet spell (another process under load).
// Gives up waiting after 10 s of real time per deadline.
void advanceWithSockets(asio::io_context& io, VirtualClock& clock, Duration d, const std::function<bool()>& settled,
                        std::chrono::milliseconds quiet = std::chrono::milliseconds(5));

}  // namespace talpex::testkit
