#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/api/edge/edge_ip_store.h"
#include "app/core/api/edge/oob/edge_oob_key_table.h"
#include "app/core/api/edge/oob/edge_oob_payload.h"
#include "app/core/runtime/asio.h"

namespace talpex {

// Downloads one source: the body text of a 200 reply (strict UTF-8), or
// nullopt on any other status, error or time-out. The edge layer supplies
// the real one (a plain client: no proxy, no edge dialling, 3 s connect,
// 8 s each for opening, head and body, closed forcibly in every case).
using EdgeOobHttpGet = std::function<Task<std::optional<std::string>>(std::string url)>;
// Checks a signature over a message with a raw public key.
using EdgeOobVerifier =
    std::function<bool(std::string_view message, std::string_view signature, std::string_view publicKey)>;

// Fetches the signed edge list from its sources and accepts a copy only when
// it is signed with a known key, verifies over the exact payload text, and
// carries a sequence number above every one accepted before on this machine.
class EdgeOobFallback {
 public:
  EdgeOobFallback(EdgeOobKeys keys, EdgeOobHttpGet httpGet, std::shared_ptr<EdgeIpStore> store,
                  EdgeOobVerifier verify);

  // Tries every source in order, one at a time, and returns the copy with
  // the highest sequence number (the earliest on a tie) when it is above the
  // stored highest one, after storing its number. Never throws. The object
  // must outlive the returned task; one call at a time.
  Task<std::optional<EdgeOobResult>> fetchAndVerify(std::vector<std::string> sources);

  const EdgeOobKeys& keys() const { return _keys; }

 private:
  Task<std::optional<EdgeOobPayload>> _tryOne(const std::string& url);
  Task<std::int64_t> _storedMaxSeq();

  EdgeOobKeys _keys;
  EdgeOobHttpGet _httpGet;
  std::shared_ptr<EdgeIpStore> _store;
  EdgeOobVerifier _verify;
};

namespace edge_oob_fallback {

// The URL check before a source is fetched: http or https, "://", and a
// non-empty host, with no white space or control characters anywhere.
bool isFetchableUrl(std::string_view url);

}  // namespace edge_oob_fallback
}  // namespace talpex
