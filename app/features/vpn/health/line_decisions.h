#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core/runtime/clock.h"
#include "app/features/vpn/health/line_recovery.h"

// The decisions of the outbound health monitor, kept free of its timers and
// awaits so that tables can test them.
namespace talpex::line_decisions {

// Switch only to a line scoring below this share of the active line's score,
// and no sooner than this after the last switch.
inline constexpr double kSwitchRatio = 0.75;
inline constexpr Duration kSwitchSpacing = std::chrono::seconds(300);

// A line's score: its delay weighted by its failure rate; infinite when blacklisted.
double score(std::int64_t delayMs, double failureRate, bool blacklisted);

// One main line as the evaluation sees it: its delay (none when the delay
// map has none) and its record's state.
struct ScoredLine {
  std::string tag;
  std::optional<std::int64_t> delayMs;
  double failureRate = 0.0;
  bool blacklisted = false;
  bool unstable = false;
};

struct Best {
  std::optional<std::string> tag;
  double score = 0.0;
};

// The lowest score among lines with a delay, in order; only a strictly lower
// score replaces the best, so the earliest of equals wins and a blacklisted
// line never wins. Unstable lines other than the active one are passed over.
Best bestLine(const std::vector<ScoredLine>& lines, const std::string& activeTag);

enum class SwitchVerdict { stay, switchTo, fallback };
struct SwitchDecision {
  SwitchVerdict verdict = SwitchVerdict::stay;
  std::string reason;  // "score <active>→<best>" for a switch
};

// What the evaluation does with its best line. `active` is the active line's
// entry, none when it has no record.
SwitchDecision decideSwitch(bool canSwitch, const Best& best, const std::string& activeTag,
                            const std::optional<ScoredLine>& active, std::optional<SteadyTime> lastSwitchAt,
                            SteadyTime now);

// A direct line that answered a round.
struct DirectCandidate {
  std::string tag;
  std::int64_t delayMs = 0;
  bool alt = false;
  bool unstable = false;
  int level = 0;
};
using DirectRank = std::array<std::int64_t, 4>;
// With preferStable: (unstable, alt, level, delay); without: (alt, unstable, level, delay).
DirectRank directRank(const DirectCandidate& c, bool preferStable);
// The lowest rank, the earlier candidate on equal ranks; none without candidates.
std::optional<std::string> pickDirect(const std::vector<DirectCandidate>& candidates, bool preferStable);

// Delay before the next recheck from CDN: the flap back-off above level 0,
// else 60, 120 and 180 s for rechecks 0 to 2, then 300 s.
Duration nextRecheckDelay(int flapLevel, int recheckCount);
// The flap level on entering CDN, from when CDN was last left.
int bumpFlapLevel(int flapLevel, std::optional<SteadyTime> cdnLeftAt, SteadyTime now);

// Feeds one outcome of a line into `recovery` and answers the diagnostic
// log line it calls for, if any.
std::optional<std::string> noteRecovery(LineRecovery& recovery, const std::string& tag, bool ok);

}  // namespace talpex::line_decisions
