/*
 * Walks the list once in the given order and returns a copy of the first entry that may open by
 * itself.
 */
#include "app/features/announcement/data/announcement_model.h"

namespace talpex::announcement_model {

std::optional<Announcement> pickAutoPopAnnouncement(const std::vector<Announcement>& announcements,
                                                    const std::set<std::int64_t>& alreadyOpened,
                                                    const std::set<std::int64_t>& seen) {
  for (const auto& a : announcements) {
    // Tested before the popup mode, so even an "every_login" entry is skipped once its id is here.
    if (alreadyOpened.contains(a.id)) continue;
    if (a.popupMode == "every_login" || !seen.contains(a.id)) return a;
  }
  return std::nullopt;
}

}  // namespace talpex::announcement_model
