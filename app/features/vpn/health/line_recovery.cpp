/*
 * Keeps, per tag, the state of lines that broke and works out when each may count as stable again.
 * A break makes a line unstable and sets its flap level from how soon it followed the last stable
 * instant. Probe outcomes then build a streak that must pass a count, a minimum span and a hold
 * chosen by that level. Declaring a line stable stamps the instant against which its next break is
 * measured.
 */
#include "app/features/vpn/health/line_recovery.h"

#include <algorithm>

namespace talpex {

using std::chrono::seconds;

namespace {
constexpr Duration kQuickReBreak = seconds(300);
constexpr Duration kLongStable = seconds(900);
constexpr Duration kHoldCap = seconds(1800);
}  // namespace

Duration LineRecovery::holdForLevel(int level) { return level <= 0 ? kLevelZeroHold : flapBackoff(level); }

Duration LineRecovery::flapBackoff(int level) {
  // The clamp keeps the shift within 0 to 10, so a high level cannot overflow it. Level 1 gives
  // 300 s, level 2 gives 600 s and level 3 gives 1200 s; level 4 would be 2400 s and is cut to
  // 1800 s.
  const int shift = std::clamp(level - 1, 0, 10);
  return std::min<Duration>(seconds(300) * (std::int64_t{1} << shift), kHoldCap);
}

int LineRecovery::nextFlapLevel(int level, std::optional<SteadyTime> since, SteadyTime now) {
  if (!since || now - *since >= kLongStable) return 0;
  if (now - *since < kQuickReBreak) return level + 1;
  return level;
}

const LineRecovery::Line* LineRecovery::_find(const std::string& tag) const {
  auto it = _lines.find(tag);
  return it == _lines.end() ? nullptr : &it->second;
}

void LineRecovery::_restart(Line& line) {
  line.goodInRow = 0;
  line.streakStart.reset();
  line.failuresInRow = 0;
  line.recoveryStart.reset();
}

void LineRecovery::_declareStable(Line& line) {
  line.unstable = false;
  line.stableAt = _clock.steadyNow();
}

void LineRecovery::broke(const std::string& tag) {
  Line& line = _lines[tag];
  // Only the first break of an outage moves the level; a repeat while unstable just restarts the
  // counters. From level 1, a break 200 s after the stable instant gives level 2, after 600 s it
  // stays 1, after 900 s it drops to 0.
  if (!line.unstable) line.level = nextFlapLevel(line.level, line.stableAt, _clock.steadyNow());
  line.unstable = true;
  _restart(line);
}

bool LineRecovery::probed(const std::string& tag, bool ok) {
  auto it = _lines.find(tag);
  if (it == _lines.end() || !it->second.unstable) return false;
  Line& line = it->second;
  const SteadyTime now = _clock.steadyNow();
  if (!ok) {
    line.goodInRow = 0;
    line.streakStart.reset();
    ++line.failuresInRow;
    // A failure at level 0 also throws away the hold progress. Higher levels lose the streak but
    // keep recoveryStart until a second failure in a row.
    if (line.level == 0 || line.failuresInRow >= 2) _restart(line);
    return false;
  }
  line.failuresInRow = 0;
  ++line.goodInRow;
  if (!line.streakStart) line.streakStart = now;
  if (!line.recoveryStart) line.recoveryStart = now;
  // Good probes at 0, 30, 60 and 90 s pass here, with four in a row over 90 s. At level 1 the line
  // must still wait until 300 s after recoveryStart.
  if (line.goodInRow < kGoodInRow || now - *line.streakStart < kMinStreak) return false;
  if (now - *line.recoveryStart < holdForLevel(line.level)) return false;
  _declareStable(line);
  return true;
}

void LineRecovery::confirmed(const std::string& tag) {
  auto it = _lines.find(tag);
  if (it != _lines.end() && it->second.unstable && it->second.level == 0) _declareStable(it->second);
}

void LineRecovery::settle(const std::string& tag) {
  auto it = _lines.find(tag);
  if (it != _lines.end() && it->second.unstable) _declareStable(it->second);
}

bool LineRecovery::isUnstable(const std::string& tag) const {
  const Line* line = _find(tag);
  return line != nullptr && line->unstable;
}

int LineRecovery::level(const std::string& tag) const {
  const Line* line = _find(tag);
  return line == nullptr ? 0 : line->level;
}

Duration LineRecovery::hold(const std::string& tag) const { return holdForLevel(level(tag)); }

LineRecovery::Progress LineRecovery::progress(const std::string& tag) const {
  const Line* line = _find(tag);
  if (line == nullptr) return {};
  Progress p;
  p.recovering = line->recoveryStart.has_value();
  if (p.recovering) p.elapsed = _clock.steadyNow() - *line->recoveryStart;
  p.good = line->goodInRow;
  return p;
}

}  // namespace talpex
