/*
 * Fetches announcements through the API client and filters them against id sets kept as text lists
 * in the preferences. Request and parsing errors end inside fetchAnnouncements as an empty list,
 * while errors of the preferences pass through to the caller. The object caches no ids: each
 * operation that needs them reads the store again.
 */
#include "app/features/announcement/data/announcement_service.h"

#include <charconv>

#include "app/core/api/api_contract.h"
#include "app/core/api/api_endpoints.h"
#include "app/core/utils/preferences_facility.h"

namespace talpex {

namespace {

// A stored id text; anything that is not a decimal integer reads as 0.
std::int64_t idOf(const std::string& text) {
  std::int64_t value = 0;
  // from_chars stops at the first character that does not fit, so the end check is what turns
  // "12a" into 0 instead of 12. A number too large for 64 bits sets the error and gives 0 as well.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

std::vector<Announcement> readList(const Json& body) {
  std::vector<Announcement> out;
  const Json* data = json_read::find(body, api_contract::dataKey);
  if (!data || data->is_null()) return out;
  const Json* list = json_read::optArray(*data, "announcements");
  if (!list) return out;
  // One malformed item throws out of the loop, so the whole list is lost, not just that item.
  for (const auto& item : *list) out.push_back(Announcement::fromJson(item));
  return out;
}

}  // namespace

AnnouncementService::AnnouncementService(std::shared_ptr<ApiClient> apiClient)
    : AnnouncementService(std::move(apiClient), Options{}) {}

AnnouncementService::AnnouncementService(std::shared_ptr<ApiClient> apiClient, Options options)
    : _apiClient(std::move(apiClient)), _options(std::move(options)) {}

std::vector<std::pair<std::string, std::string>> AnnouncementService::queryParameters(const Locale& locale) {
  return {{"platform", std::string(api_contract::clientPlatform)}, {"locale", locale::languageTag(locale)}};
}

Task<std::vector<Announcement>> AnnouncementService::fetchAnnouncements(Locale locale) {
  try {
    auto request = api_request::forEndpoint(ApiEndpoints::announcements);
    request.query = queryParameters(locale);
    auto client = _apiClient->requestClient();
    auto send = client->send(std::move(request));
    const ApiHttpResponse response = co_await std::move(send);
    if (!response.data.is_object()) {
      throw TypeError("the announcements reply is " + json_read::typeName(response.data) + ", not an object");
    }
    co_return readList(response.data);
  } catch (const std::exception& e) {
    debug_console::say(_options.console, "Failed to fetch announcements: " + errors::describe(e));
  }
  co_return std::vector<Announcement>{};
}

Task<std::vector<Announcement>> AnnouncementService::getActiveAnnouncements(Locale locale) {
  auto fetch = fetchAnnouncements(std::move(locale));
  auto all = co_await std::move(fetch);
  // Read after the fetch has finished, so an id stored as dismissed while the request was running
  // is already left out.
  const auto dismissed = _readIds(dismissedKey);
  std::vector<Announcement> active;
  for (auto& a : all) {
    if (!dismissed.contains(a.id)) active.push_back(std::move(a));
  }
  co_return active;
}

Task<std::set<std::int64_t>> AnnouncementService::getSeenIds() { co_return _readIds(seenKey); }

Task<std::set<std::int64_t>> AnnouncementService::_getDismissedIds() { co_return _readIds(dismissedKey); }

Task<std::set<std::int64_t>> AnnouncementService::markSeen(std::set<std::int64_t> ids) {
  auto seen = _readIds(seenKey);
  seen.insert(ids.begin(), ids.end());
  std::set<std::int64_t> kept;
  std::vector<std::string> texts;
  // The set is ascending, so walking it backwards keeps the largest ids: with 1 to 100 stored and
  // 101 added, 1 drops out. An id passed in can itself be missing from the result when 100 larger
  // ones are stored.
  for (auto it = seen.rbegin(); it != seen.rend() && kept.size() < maxSeenIds; ++it) {
    kept.insert(*it);
    texts.push_back(std::to_string(*it));
  }
  auto prefs = _prefs();
  auto write = prefs->setStringList(seenKey, std::move(texts));
  co_await std::move(write);
  co_return kept;
}

std::shared_ptr<Preferences> AnnouncementService::_prefs() const {
  return _options.preferences ? _options.preferences() : preferences_facility::instance();
}

std::set<std::int64_t> AnnouncementService::_readIds(const char* key) const {
  std::set<std::int64_t> ids;
  for (const auto& text : _prefs()->getStringList(key).value_or(std::vector<std::string>{})) {
    // Unreadable text comes back from idOf as 0, so this test drops it along with zero and
    // negative ids. The next markSeen then writes the list back without them.
    if (const auto id = idOf(text); id > 0) ids.insert(id);
  }
  return ids;
}

}  // namespace talpex
