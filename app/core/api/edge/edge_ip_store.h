#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/core/api/edge/edge_ip_cache.h"
#include "app/core/api/edge/edge_last_good.h"
#include "app/core/runtime/asio.h"

namespace talpex {

// Persistence of the edge layer. No operation ever throws: a damaged or
// unreadable value reads as absent, a failed write leaves the old value.
class EdgeIpStore {
 public:
  virtual ~EdgeIpStore() = default;

  virtual Task<std::optional<EdgeIpCache>> readCache() = 0;
  virtual Task<void> writeCache(EdgeIpCache cache) = 0;
  virtual Task<std::optional<EdgeLastGood>> readLastGood() = 0;
  virtual Task<void> writeLastGood(EdgeLastGood lastGood) = 0;
  // The single last-good address an older version kept; read only.
  virtual Task<std::optional<std::string>> readLastGoodIp() = 0;
  // The highest accepted sequence number of the signed edge list.
  virtual Task<std::optional<std::int64_t>> readP3MaxSeq() = 0;
  virtual Task<void> writeP3MaxSeq(std::int64_t seq) = 0;
};

}  // namespace talpex
