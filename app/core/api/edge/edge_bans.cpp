/*
 * Stores each ban as its end time and drops ended ones only when the banned ids are listed.
 */
#include "app/core/api/edge/edge_bans.h"

namespace talpex {

void EdgeBans::ban(const std::string& id, Duration length) { _bannedUntil[id] = _clock.steadyNow() + length; }

std::set<std::string> EdgeBans::bannedIds() {
  std::set<std::string> out;
  if (_bannedUntil.empty()) return out;
  const auto now = _clock.steadyNow();
  for (auto it = _bannedUntil.begin(); it != _bannedUntil.end();) {
    if (it->second <= now) {
      // erase() returns the next entry, so only the other branch steps forward.
      it = _bannedUntil.erase(it);
    } else {
      out.insert(it->first);
      ++it;
    }
  }
  return out;
}

}  // namespace talpex
