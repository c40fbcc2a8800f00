// The CDN probe's race: which line it picks and when, on the virtual clock
// with scripted probes.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/core/runtime/spawn.h"
#include "app/features/vpn/health/cdn_probe_run.h"
#include "testing/virtual_clock.h"

namespace cdn_probe_run_test {

using namespace talpex;
using namespace std::chrono_literals;

namespace {

// One line's scripted probe: its outcome after a virtual delay.
struct Script {
  // Virtual time from the start of this probe to its outcome. The probes of a run overlap, so
  // these times are not added up.
  Duration after{};
  ProbeOutcome outcome;
};

const ProbeOutcome kUp{40, true};
// Down and unobserved both lack a delay, and the flag tells them apart: true is a verdict that the
// line is down, false is no verdict at all.
const ProbeOutcome kDown{std::nullopt, true};
const ProbeOutcome kUnobserved{std::nullopt, false};

// The script is taken by value because a coroutine keeps its parameters while it is suspended; a
// reference to the caller's copy could be gone after the sleep. The clock is a reference and has
// to outlive the task.
Task<ProbeOutcome> scripted(Clock& clock, Script s) {
  auto wait = clock.sleepFor(s.after);
  co_await std::move(wait);
  co_return s.outcome;
}

struct Ended {
  // Stays empty until the run ends, which tells an unfinished run from one that ended without a
  // line.
  std::optional<cdn_probe_run::Pick> pick;
  double at = -1;
};

// Starts one run over A, B, C with the given scripts.
void startRun(asio::io_context& io, testkit::VirtualClock& clock, std::map<std::string, Script> scripts, Ended& out) {
  const SteadyTime start = clock.steadyNow();
  // The probe keeps its own copy of the scripts, since it is used after startRun has returned. A
  // line without a script makes at() throw.
  cdn_probe_run::Probe probe = [&clock, scripts](const std::string& tag) { return scripted(clock, scripts.at(tag)); };
  // The result is written through the reference to out when the run ends, so the caller's Ended
  // has to live until the clock has been moved far enough.
  spawn::start(io.get_executor(), spawn::invoke([&io, &clock, probe, start, &out]() -> Task<void> {
                 auto run = cdn_probe_run::run(io.get_executor(), clock, {"A", "B", "C"}, probe);
                 out.pick = co_await std::move(run);
                 out.at = std::chrono::duration<double>(clock.steadyNow() - start).count();
               }));
}

TEST(CdnProbeRun, PicksTheFirstAnsweringLineInOrderWithinTheGrace) {
  struct Case {
    const char* name;
    std::map<std::string, Script> scripts;
    std::optional<std::string> line;
    bool allDown;
    double at;
  };
  // The first answer starts a grace of 2 s for the lines before it. In the second case C answers
  // at 0.1 s, so the choice falls at 2.1 s and goes to B, the earliest line in order with an
  // answer by then. If no earlier line is pending the run ends at once, as with B at 0.5 s. A
  // single unobserved line is enough to keep allDown false.
  const std::vector<Case> cases{
      {"an earlier line answering within the grace wins",
       {{"A", {1s, kUp}}, {"B", {500ms, kUp}}, {"C", {3s, kUp}}},
       "A",
       false,
       1},
      {"the grace from the first answer (C) ends the wait for a held earlier line",
       {{"A", {5s, kUp}}, {"B", {500ms, kUp}}, {"C", {100ms, kUp}}},
       "B",
       false,
       2.1},
      {"every earlier line finished: no grace",
       {{"A", {100ms, kDown}}, {"B", {500ms, kUp}}, {"C", {5s, kUp}}},
       "B",
       false,
       0.5},
      {"every line down", {{"A", {1s, kDown}}, {"B", {2s, kDown}}, {"C", {3s, kDown}}}, std::nullopt, true, 3},
      {"an unobserved outcome is no verdict",
       {{"A", {1s, kUnobserved}}, {"B", {2s, kDown}}, {"C", {3s, kDown}}},
       std::nullopt,
       false,
       3},
  };
  for (const Case& c : cases) {
    asio::io_context io;
    testkit::VirtualClock clock(io);
    Ended ended;
    startRun(io, clock, c.scripts, ended);
    // Longer than the slowest script, 5 s, and any grace, so each run must have ended when its
    // pick is read.
    clock.advance(10s);
    ASSERT_TRUE(ended.pick) << c.name;
    EXPECT_EQ(ended.pick->line, c.line) << c.name;
    EXPECT_EQ(ended.pick->allDown, c.allDown) << c.name;
    EXPECT_DOUBLE_EQ(ended.at, c.at) << c.name;
  }
}

// Two runs at once keep their own answers and grace timers.
TEST(CdnProbeRun, OverlappingRunsDecideOnTheirOwn) {
  asio::io_context io;
  testkit::VirtualClock clock(io);
  Ended first;
  Ended second;
  // B answers at 0.5 s while A is held until 5 s, so this run ends with its grace at 2.5 s.
  startRun(io, clock, {{"A", {5s, kUp}}, {"B", {500ms, kUp}}, {"C", {5s, kDown}}}, first);
  clock.advance(1s);
  // Starts at 1 s, in the middle of the first run's grace, and ends at 1.4 s. Its time counts from
  // its own start, hence 0.4.
  startRun(io, clock, {{"A", {200ms, kDown}}, {"B", {300ms, kDown}}, {"C", {400ms, kUp}}}, second);
  clock.advance(10s);
  ASSERT_TRUE(first.pick && second.pick);
  EXPECT_EQ(first.pick->line, "B");
  EXPECT_DOUBLE_EQ(first.at, 2.5);
  EXPECT_EQ(second.pick->line, "C");
  EXPECT_DOUBLE_EQ(second.at, 0.4);
  // By 11 s neither a grace timer nor a probe's sleep may be left over from the two runs.
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

}  // namespace

}  // namespace cdn_probe_run_test
