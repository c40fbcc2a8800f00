/*
 * Filters and sorts a channel list into the order for a race, working on a copy and keeping no
 * state between calls.
 */
#include "app/core/api/edge/edge_failover.h"

#include <algorithm>

namespace talpex::edge_failover {

std::vector<EdgeChannel> orderChannels(const std::vector<EdgeChannel>& channels,
                                       const std::set<std::string>& banned,
                                       const std::optional<std::string>& activeId) {
  std::vector<EdgeChannel> out;
  for (const auto& c : channels) {
    if (c.transport == "tls") out.push_back(c);
  }
  if (!banned.empty()) {
    std::vector<EdgeChannel> allowed;
    for (const auto& c : out) {
      if (!banned.count(c.id)) allowed.push_back(c);
    }
    // With every channel banned, racing them all beats racing none.
    if (!allowed.empty()) out = std::move(allowed);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const EdgeChannel& a, const EdgeChannel& b) { return a.priority < b.priority; });
  // A banned active channel gets no lead, even when every channel is banned and all of them stay
  // in. The rotate keeps the others in order: a, b, c with c active becomes c, a, b, where a swap
  // would give c, b, a.
  if (activeId && !banned.count(*activeId)) {
    auto it = std::find_if(out.begin(), out.end(), [&](const EdgeChannel& c) { return c.id == *activeId; });
    if (it != out.end() && it != out.begin()) std::rotate(out.begin(), it, it + 1);
  }
  return out;
}

}  // namespace talpex::edge_failover
