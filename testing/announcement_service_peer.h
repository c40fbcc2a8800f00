#pragma once

#include <cstdint>
#include <set>

#include "app/features/announcement/data/announcement_service.h"

namespace talpex {

// What tests reach inside AnnouncementService: the dismissed ids' read.
struct AnnouncementServicePeer {
  static Task<std::set<std::int64_t>> dismissedIds(AnnouncementService& service) {
    return service._getDismissedIds();
  }
};

}  // namespace talpex
