#pragma once

#include <map>
#include <optional>
#include <string>

#include "app/core/runtime/clock.h"

namespace talpex {

// Remembers which lines broke and decides when one is stable again: four
// good probes in a row over at least 85 s, and a hold that grows with the
// line's flap level (how often it broke again soon after being declared
// stable). Steady time throughout.
class LineRecovery {
 public:
  static constexpr int kGoodInRow = 4;
  static constexpr Duration kMinStreak = std::chrono::seconds(85);
  static constexpr Duration kLevelZeroHold = std::chrono::seconds(85);

  struct Progress {
    bool recovering = false;
    Duration elapsed{};
    int good = 0;
  };

  explicit LineRecovery(Clock& clock) : _clock(clock) {}

  void broke(const std::string& tag);
  // Counts one outcome of an unstable line; true when it made the line stable.
  bool probed(const std::string& tag, bool ok);
  // Declares an unstable line of level 0 stable; higher levels are left alone.
  void confirmed(const std::string& tag);
  // Declares an unstable line stable at any level.
  void settle(const std::string& tag);
  bool isUnstable(const std::string& tag) const;
  int level(const std::string& tag) const;
  Duration hold(const std::string& tag) const;
  Progress progress(const std::string& tag) const;
  void clear() { _lines.clear(); }

  // 85 s at level 0, else flapBackoff(level).
  static Duration holdForLevel(int level);
  // For a flap level n >= 1: 300 s x 2^min(n-1, 10), at most 1800 s.
  static Duration flapBackoff(int level);
  // The flap level after a new break: +1 within 300 s of the last stable
  // (or return) instant, 0 after 900 s or more or when there was none,
  // else unchanged.
  static int nextFlapLevel(int level, std::optional<SteadyTime> since, SteadyTime now);

 private:
  struct Line {
    bool unstable = false;
    int goodInRow = 0;
    std::optional<SteadyTime> streakStart;
    int failuresInRow = 0;
    std::optional<SteadyTime> recoveryStart;
    int level = 0;
    std::optional<SteadyTime> stableAt;
  };

  const Line* _find(const std::string& tag) const;
  static void _restart(Line& line);
  void _declareStable(Line& line);

  Clock& _clock;
  std::map<std::string, Line> _lines;
};

}  // namespace talpex
