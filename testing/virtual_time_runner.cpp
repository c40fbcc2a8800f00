#include "testing/virtual_time_runner.h"

#include "testing/loop_pump.h"

namespace talpex::testkit {

void advanceWithSockets(asio::io_context& io, VirtualClock& clock, Duration d, std::chrono::milliseconds quiet) {
  const SteadyTime target = clock.steadyNow() + d;
  for (;;) {
    pumpUntilQuiet(io, quiet);
    const auto next = clock.nextDeadline();
    if (!next || *next > target) break;
    // Steps exactly to the deadline: advance fires every timer due by then.
    clock.advance(*next - clock.steadyNow());
  }
  clock.advance(target - clock.steadyNow());
  pumpUntilQuiet(io, quiet);
}

}  // namespace talpex::testkit
