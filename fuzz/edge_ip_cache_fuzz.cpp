// The edge-channel list as the channel store reads it back from the
// preferences: the remembered list ("edge_ip_cache") and the last good
// record ("edge_last_good"), both JSON texts of a possibly damaged file. The
// store never throws; what it reads must survive its own writer unchanged.
#include "app/core/api/edge/shared_preferences_edge_ip_store.h"
#include "app/core/runtime/errors.h"
#include "fuzz/fuzz_support.h"
#include "testing/run_task.h"

using namespace talpex;

namespace edge_ip_cache_fuzz {

namespace {

// A preference value comes out of the preferences file, which the fuzz
// target of that file covers at full size; a list of channels is small.
constexpr std::size_t kMaxInput = 1 << 20;
constexpr std::int64_t kNowMs = 1'765'000'000'000;

}  // namespace

TALPEX_FUZZ_TARGET(edge_ip_cache, data, size) {
  if (size > kMaxInput) return 0;
  auto prefs = Preferences::inMemory();
  const Json value(std::string(fuzz::text(data, size)));
  try {
    prefs->put(SharedPreferencesEdgeIpStore::cacheKey, value);
    prefs->put(SharedPreferencesEdgeIpStore::lastGoodKey, value);
  } catch (const FormatError&) {
    return 0;  // the store holds valid UTF-8 only, as the file does
  }
  SharedPreferencesEdgeIpStore store(prefs);

  if (auto cache = testkit::runTask(fuzz::loop(), store.readCache())) {
    fuzz::check(!cache->ips.empty() || !cache->channels.empty(), "a cache holds addresses or channels");
    fuzz::check(EdgeIpCache::fromJson(cache->toJson()) == *cache, "the cache survives its writer");
    (void)cache->isFresh(kNowMs);
    for (const auto& channel : cache->effectiveChannels("api.test")) {
      fuzz::check(EdgeChannel::fromJson(channel.toJson()) == channel, "an effective channel is valid");
    }
  }
  if (auto lastGood = testkit::runTask(fuzz::loop(), store.readLastGood())) {
    fuzz::check(EdgeLastGood::fromJson(lastGood->toJson()) == *lastGood, "the last good record survives its writer");
    (void)lastGood->isStale(kNowMs);
  }
  return 0;
}

}  // namespace edge_ip_cache_fuzz
