#include "app/core/api/edge/oob/edge_oob_fallback.h"

#include <exception>

#include "app/core/api/edge/oob/edge_b64.h"
#include "app/core/api/edge/oob/edge_oob_envelope.h"
#include "app/core/runtime/utf_text.h"

namespace talpex {

namespace edge_oob_fallback {

bool isFetchableUrl(std::string_view url) {
  for (char c : url) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F) return false;
  }
  const auto sep = url.find("://");
  if (sep == std::string_view::npos) return false;
  const auto scheme = utf_text::asciiLower(url.substr(0, sep));
  if (scheme != "https" && scheme != "http") return false;
  const auto rest = url.substr(sep + 3);
  const auto authority = rest.substr(0, rest.find_first_of("/?#"));
  // Drop user info and port to find the host itself.
  auto host = authority.substr(authority.rfind('@') == std::string_view::npos ? 0 : authority.rfind('@') + 1);
  if (!host.empty() && host.front() == '[') return host.find(']') != std::string_view::npos && host.size() > 2;
  host = host.substr(0, host.find(':'));
  return !host.empty();
}

}  // namespace edge_oob_fallback

EdgeOobFallback::EdgeOobFallback(EdgeOobKeys keys, EdgeOobHttpGet httpGet, std::shared_ptr<EdgeIpStore> store,
                                 EdgeOobVerifier verify)
    : _keys(std::move(keys)), _httpGet(std::move(httpGet)), _store(std::move(store)), _verify(std::move(verify)) {}

Task<std::int64_t> EdgeOobFallback::_storedMaxSeq() {
  std::optional<std::int64_t> stored;
  try {
    stored = co_await _store->readP3MaxSeq();
  } catch (const std::exception&) {
    stored.reset();  // an unreadable number counts as none
  }
  co_return stored.value_or(-1);
}

Task<std::optional<EdgeOobPayload>> EdgeOobFallback::_tryOne(const std::string& url) {
  if (!edge_oob_fallback::isFetchableUrl(url)) co_return std::nullopt;
  std::optional<std::string> body;
  try {
    body = co_await _httpGet(url);
  } catch (const std::exception&) {
    body.reset();  // the download routine should not throw; a failure drops the source
  }
  if (!body) co_return std::nullopt;
  auto envelope = EdgeOobEnvelope::tryParse(*body);
  if (!envelope) co_return std::nullopt;
  auto key = _keys.find(envelope->kid);
  if (key == _keys.end()) co_return std::nullopt;
  auto signature = edge_b64::edgeB64UrlDecode(envelope->sig);
  if (!signature) co_return std::nullopt;
  // The signature covers the payload text exactly as it came, never a
  // re-serialisation of its parsed form.
  bool verified = false;
  try {
    verified = _verify(envelope->payload, *signature, key->second);
  } catch (const std::exception&) {
    verified = false;
  }
  if (!verified) co_return std::nullopt;
  co_return EdgeOobPayload::tryParse(envelope->payload);
}

Task<std::optional<EdgeOobResult>> EdgeOobFallback::fetchAndVerify(std::vector<std::string> sources) {
  if (sources.empty()) co_return std::nullopt;
  const std::int64_t storedMax = co_await _storedMaxSeq();
  std::optional<EdgeOobResult> best;
  // Every source is tried, one after another: a later mirror may hold a newer copy.
  for (const auto& url : sources) {
    auto payload = co_await _tryOne(url);
    if (!payload) continue;
    if (!best || payload->seq > best->payload.seq) best = EdgeOobResult{std::move(*payload), url};
  }
  if (!best || best->payload.seq <= storedMax) co_return std::nullopt;  // replayed or unchanged
  try {
    co_await _store->writeP3MaxSeq(best->payload.seq);
  } catch (const std::exception&) {
    // The old number stays; the copy is still good.
  }
  co_return best;
}

}  // namespace talpex
