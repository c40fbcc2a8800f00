#include "app/core/api/edge/shared_preferences_edge_ip_store.h"

#include <exception>

namespace talpex {

SharedPreferencesEdgeIpStore::SharedPreferencesEdgeIpStore(std::shared_ptr<Preferences> prefs)
    : _prefs(std::move(prefs)) {}

std::optional<Json> SharedPreferencesEdgeIpStore::_readJson(const char* key) const {
  try {
    auto text = _prefs->getString(key);
    if (!text || text->empty()) return std::nullopt;
    return json_read::parse(*text);
  } catch (const std::exception&) {
    return std::nullopt;  // not a text, or not JSON: a damaged cache is no cache
  }
}

Task<void> SharedPreferencesEdgeIpStore::_writeJson(const char* key, Json value) {
  try {
    // Serialising fails on a text that is not UTF-8: inside the catch too.
    std::string text = value.dump();
    co_await _prefs->setString(key, std::move(text));
  } catch (const std::exception&) {
    // The edge layer runs on without persistence; the old value stays.
  }
}

Task<std::optional<EdgeIpCache>> SharedPreferencesEdgeIpStore::readCache() {
  auto json = _readJson(cacheKey);
  if (!json || !json->is_object()) co_return std::nullopt;
  co_return EdgeIpCache::fromJson(*json);
}

Task<void> SharedPreferencesEdgeIpStore::writeCache(EdgeIpCache cache) {
  co_await _writeJson(cacheKey, cache.toJson());
}

Task<std::optional<EdgeLastGood>> SharedPreferencesEdgeIpStore::readLastGood() {
  auto json = _readJson(lastGoodKey);
  if (!json) co_return std::nullopt;
  co_return EdgeLastGood::fromJson(*json);
}

Task<void> SharedPreferencesEdgeIpStore::writeLastGood(EdgeLastGood lastGood) {
  co_await _writeJson(lastGoodKey, lastGood.toJson());
}

Task<std::optional<std::string>> SharedPreferencesEdgeIpStore::readLastGoodIp() {
  try {
    auto text = _prefs->getString(legacyLastGoodIpKey);
    if (!text || text->empty()) co_return std::nullopt;
    co_return text;
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

Task<std::optional<std::int64_t>> SharedPreferencesEdgeIpStore::readP3MaxSeq() {
  try {
    co_return _prefs->getInt(p3MaxSeqKey);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

Task<void> SharedPreferencesEdgeIpStore::writeP3MaxSeq(std::int64_t seq) {
  try {
    co_await _prefs->setInt(p3MaxSeqKey, seq);
  } catch (const std::exception&) {
    // The old number stays; the caller goes on with the accepted copy.
  }
}

}  // namespace talpex
