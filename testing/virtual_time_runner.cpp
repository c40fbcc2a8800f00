#include "testing/virtual_time_runner.h"

#include "testing/loop_pump.h"

namespace talpex::testkit {

void advanceWithSockets(asio::io_context& io, VirtualClock& clock, Duration d, std::chrono::milliseconds quiet) {
  advanceWithSockets(io, clock, d, [] { return true; }, quiet);
}

void advanceWithSockets(asio::io_context& io, VirtualClock& clock, Duration d, const std::function<bool()>& settled,
                        std::chrono::milliseconds quiet) {
  const SteadyTime target = clock.steadyNow() + d;
  // Work the quiet spell runs may start new calls: settle again until both hold.
  auto pump = [&] {
    for (;;) {
      const bool held = pumpUntil(io, settled);
      pumpUntilQuiet(io, quiet);
      if (!held || settled()) return;
    }
  };
  for (;;) {
    pump();
    const auto next = clock.nextDeadline();
    if (!next || *next > target) break;
    // Steps exactly to the deadline: advance fires every timer due by then.
    clock.advance(*next - clock.steadyNow());
  }
  clock.advance(target - clock.steadyNow());
  pump();
}

}  // namespace talpex::testkit
