#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/core/api/api_client.h"
#include "app/core/utils/debug_console.h"
#include "app/core/utils/preferences.h"
#include "app/features/announcement/data/announcement.h"
#include "app/l10n/locale.h"

namespace talpex {

// Reads the announcements for the interface language and keeps the ids the
// user has seen (and, read only, dismissed) in the preferences store.
class AnnouncementService {
 public:
  static constexpr const char* seenKey = "seen_announcement_ids";
  static constexpr const char* dismissedKey = "dismissed_announcement_ids";
  static constexpr std::size_t maxSeenIds = 100;

  struct Options {
    // Empty: preferences_facility::instance().
    std::function<std::shared_ptr<Preferences>()> preferences;
    DebugConsole console;
  };

  explicit AnnouncementService(std::shared_ptr<ApiClient> apiClient);
  AnnouncementService(std::shared_ptr<ApiClient> apiClient, Options options);

  // Never fails: any failure is one debug line and an empty list.
  Task<std::vector<Announcement>> fetchAnnouncements(Locale locale);
  // The fetched list without the dismissed ids, in the order received.
  Task<std::vector<Announcement>> getActiveAnnouncements(Locale locale);
  // A stored value of another kind fails with TypeError.
  Task<std::set<std::int64_t>> getSeenIds();
  // Adds the ids and keeps the 100 largest, stored largest first.
  Task<std::set<std::int64_t>> markSeen(std::set<std::int64_t> ids);

  static std::vector<std::pair<std::string, std::string>> queryParameters(const Locale& locale);

 private:
  friend struct AnnouncementServicePeer;  // the tests' way in
  Task<std::set<std::int64_t>> _getDismissedIds();
  std::shared_ptr<Preferences> _prefs() const;
  std::set<std::int64_t> _readIds(const char* key) const;

  std::shared_ptr<ApiClient> _apiClient;
  Options _options;
};

}  // namespace talpex
