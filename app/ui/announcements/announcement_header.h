#pragma once

#include <cstdint>
#include <vector>

#include "app/features/announcement/state/announcement_provider.h"

namespace talpex::announcement_header {

// The home header's announcement button: absent while there is nothing to
// show (a list still loading or failed counts as empty), unread while the
// seen set is known and lacks an id of the list (no dot while it loads).
// `ids` are the announcements as drawn, for the tap.
struct HeaderState {
  bool visible = false;
  bool unread = false;
  std::vector<std::int64_t> ids;

  bool operator==(const HeaderState&) const = default;
};

HeaderState state(const AnnouncementNotifier::State& list, const AnnouncementSeenNotifier::State& seen);

}  // namespace talpex::announcement_header
