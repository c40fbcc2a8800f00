/*
 * Keeps the edge layer's state in preferences: JSON text for the cache and the last good record, a
 * plain string or integer for the rest. A value that is absent or does not load reads as nullopt.
 * Failed preference writes are swallowed, so the caller is not told that nothing was saved.
 */
#pragma once

#include <memory>

#include "app/core/api/edge/edge_ip_store.h"
#include "app/core/utils/preferences.h"

namespace talpex {

// EdgeIpStore over the preferences keys "edge_ip_cache", "edge_last_good",
// "edge_ip_last_good" (legacy, read only) and "edge_p3_max_seq".
class SharedPreferencesEdgeIpStore final : public EdgeIpStore {
 public:
  static constexpr const char* cacheKey = "edge_ip_cache";
  static constexpr const char* lastGoodKey = "edge_last_good";
  static constexpr const char* legacyLastGoodIpKey = "edge_ip_last_good";
  static constexpr const char* p3MaxSeqKey = "edge_p3_max_seq";

  explicit SharedPreferencesEdgeIpStore(std::shared_ptr<Preferences> prefs);

  Task<std::optional<EdgeIpCache>> readCache() override;
  Task<void> writeCache(EdgeIpCache cache) override;
  Task<std::optional<EdgeLastGood>> readLastGood() override;
  Task<void> writeLastGood(EdgeLastGood lastGood) override;
  Task<std::optional<std::string>> readLastGoodIp() override;
  Task<std::optional<std::int64_t>> readP3MaxSeq() override;
  Task<void> writeP3MaxSeq(std::int64_t seq) override;

 private:
  // Empty text also gives nullopt; the caller checks the shape of the JSON.
  std::optional<Json> _readJson(const char* key) const;
  Task<void> _writeJson(const char* key, Json value);

  std::shared_ptr<Preferences> _prefs;
};

}  // namespace talpex
