#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "app/features/announcement/data/announcement.h"

namespace talpex::announcement_model {

// The announcement the home screen opens by itself: the first one, in
// order, not opened since the program started (`alreadyOpened`) that is
// "every_login" or not yet seen; none when no announcement qualifies.
std::optional<Announcement> pickAutoPopAnnouncement(const std::vector<Announcement>& announcements,
                                                    const std::set<std::int64_t>& alreadyOpened,
                                                    const std::set<std::int64_t>& seen);

}  // namespace talpex::announcement_model
