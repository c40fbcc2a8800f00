#pragma once

#include <map>
#include <set>
#include <string>

#include "app/core/runtime/clock.h"

namespace talpex {

// Temporary channel bans, kept in memory and measured on the steady clock:
// stepping the wall clock back never makes a ban last longer.
class EdgeBans {
 public:
  static constexpr Duration penaltyBan = std::chrono::milliseconds(600'000);  // 10 min

  explicit EdgeBans(Clock& clock) : _clock(clock) {}

  // Bans id until now + length (a later ban replaces an earlier one).
  void ban(const std::string& id, Duration length = penaltyBan);
  // The ids still banned; bans that ended at or before now are dropped.
  std::set<std::string> bannedIds();
  bool empty() const { return _bannedUntil.empty(); }

 private:
  Clock& _clock;
  std::map<std::string, SteadyTime> _bannedUntil;
};

}  // namespace talpex
