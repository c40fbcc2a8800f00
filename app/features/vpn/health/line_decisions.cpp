/*
 * Scores and ranks lines, decides between staying, switching and falling back, and words the log
 * lines about a line's recovery. The functions keep no state of their own: times, levels and
 * counts come in as arguments, and noteRecovery alone changes something, the LineRecovery it is
 * given. decideSwitch takes the result of bestLine, and both rate lines through score, so their
 * numbers can be compared; pickDirect orders its candidates by directRank instead.
 */
#include "app/features/vpn/health/line_decisions.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace talpex::line_decisions {

namespace {

constexpr double kInfinite = std::numeric_limits<double>::infinity();

std::string wholeNumber(double v) {
  // llround has no defined result for infinity, which is the score of a blacklisted line.
  if (std::isinf(v)) return "inf";
  return fmt::format("{}", std::llround(v));
}

std::int64_t wholeSeconds(Duration d) { return std::chrono::duration_cast<std::chrono::seconds>(d).count(); }

// Reads the delay unchecked, so callers must first rule out a line without one, as both do here.
double scoreOf(const ScoredLine& line) { return score(*line.delayMs, line.failureRate, line.blacklisted); }

}  // namespace

double score(std::int64_t delayMs, double failureRate, bool blacklisted) {
  if (blacklisted) return kInfinite;
  // A delay of 100 ms with a failure rate of 0.5 scores 150.
  return static_cast<double>(delayMs) * (1.0 + failureRate);
}

Best bestLine(const std::vector<ScoredLine>& lines, const std::string& activeTag) {
  Best best{std::nullopt, kInfinite};
  for (const ScoredLine& line : lines) {
    if (!line.delayMs) continue;
    if (line.tag != activeTag && line.unstable) continue;
    const double s = scoreOf(line);
    if (s < best.score) best = Best{line.tag, s};
  }
  return best;
}

SwitchDecision decideSwitch(bool canSwitch, const Best& best, const std::string& activeTag,
                            const std::optional<ScoredLine>& active, std::optional<SteadyTime> lastSwitchAt,
                            SteadyTime now) {
  if (!canSwitch || !best.tag || *best.tag == activeTag) return {};
  // Comes before the ratio and spacing tests, so a dead active line leads to the fallback however
  // recent the last switch was.
  if (!active || active->blacklisted || !active->delayMs) return {SwitchVerdict::fallback, {}};
  const double activeScore = scoreOf(*active);
  // With an active score of 200 the limit is 150: a best score of 150 stays, 149 may switch.
  if (best.score >= kSwitchRatio * activeScore) return {};
  if (lastSwitchAt && now - *lastSwitchAt < kSwitchSpacing) return {};
  return {SwitchVerdict::switchTo, "score " + wholeNumber(activeScore) + "→" + wholeNumber(best.score)};
}

// Arrays compare element by element, so a later field counts only when the earlier ones tie. A
// stable alt line beats an unstable main line with preferStable and loses to it without.
DirectRank directRank(const DirectCandidate& c, bool preferStable) {
  const std::int64_t unstable = c.unstable ? 1 : 0;
  const std::int64_t alt = c.alt ? 1 : 0;
  if (preferStable) return {unstable, alt, c.level, c.delayMs};
  return {alt, unstable, c.level, c.delayMs};
}

std::optional<std::string> pickDirect(const std::vector<DirectCandidate>& candidates, bool preferStable) {
  const DirectCandidate* best = nullptr;
  DirectRank bestRank{};
  for (const DirectCandidate& c : candidates) {
    const DirectRank rank = directRank(c, preferStable);
    if (best == nullptr || rank < bestRank) {
      best = &c;
      bestRank = rank;
    }
  }
  if (best == nullptr) return std::nullopt;
  return best->tag;
}

Duration nextRecheckDelay(int flapLevel, int recheckCount) {
  using std::chrono::seconds;
  if (flapLevel > 0) return LineRecovery::flapBackoff(flapLevel);
  switch (recheckCount) {
    case 0: return seconds(60);
    case 1: return seconds(120);
    case 2: return seconds(180);
    default: return seconds(300);
  }
}

int bumpFlapLevel(int flapLevel, std::optional<SteadyTime> cdnLeftAt, SteadyTime now) {
  return LineRecovery::nextFlapLevel(flapLevel, cdnLeftAt, now);
}

std::optional<std::string> noteRecovery(LineRecovery& recovery, const std::string& tag, bool ok) {
  if (!recovery.isUnstable(tag)) return std::nullopt;
  // Taken before probed() feeds in the outcome, as the messages compare the state on both sides of
  // that call.
  const LineRecovery::Progress before = recovery.progress(tag);
  const bool stable = recovery.probed(tag, ok);
  const bool recoveringAfter = recovery.progress(tag).recovering;
  const std::string detail =
      "after " + std::to_string(wholeSeconds(before.elapsed)) + "s, last " + std::to_string(before.good) + " good";
  if (stable) return "monitor: " + tag + " is stable again (" + detail + ")";
  if (!before.recovering && recoveringAfter) {
    return "monitor: " + tag + " recovering, needs " + std::to_string(wholeSeconds(recovery.hold(tag))) + "s and " +
           std::to_string(LineRecovery::kGoodInRow) + " good probes in a row";
  }
  if (before.recovering && !recoveringAfter) return "monitor: " + tag + " recovery restarted (" + detail + ")";
  // A failure that ended the recovery has returned above, so here it is still under way. A good
  // probe in mid-recovery falls through and logs nothing.
  if (before.recovering && !ok) return "monitor: " + tag + " one probe failed, recovery goes on (" + detail + ")";
  return std::nullopt;
}

}  // namespace talpex::line_decisions
