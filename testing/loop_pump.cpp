/*
 * Runs an asio loop until a condition holds, until it falls quiet or until its work is done. Each
 * way calls restart() before running, because a loop that ran out of work stays stopped and would
 * run nothing.
 */
#include "testing/loop_pump.h"

namespace talpex::testkit {

bool pumpUntil(asio::io_context& io, const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    io.restart();
    // The 5 ms cap gets `done` and the deadline checked again even when no handler runs.
    io.run_one_for(std::chrono::milliseconds(5));
  }
  io.restart();
  io.poll();
  return true;
}

void pumpUntilQuiet(asio::io_context& io, std::chrono::milliseconds quiet) {
  for (;;) {
    io.restart();
    if (io.run_one_for(quiet) == 0) return;
  }
}

bool drain(asio::io_context& io, std::chrono::milliseconds limit) {
  io.restart();
  io.run_for(limit);
  return io.stopped();
}

}  // namespace talpex::testkit
