/*
 * Checks a release by rebuilding the signed text from its version and digest and trying the
 * signature against each raw key; the digest format test and the key-list parser are separate
 * steps for the caller.
 */
#include "app/features/update/data/update_signature.h"

#include "app/core/api/edge/oob/edge_b64.h"
#include "app/core/api/edge/oob/edge_ed25519.h"
#include "app/core/runtime/utf_text.h"

namespace talpex::update_signature {

std::string statement(std::string_view version, std::string_view digest) {
  std::string out = "talpex-update-v1\n";
  out.append(version).append("\n").append(digest).append("\n");
  return out;
}

bool isSha256Hex(std::string_view digest) {
  if (digest.size() != 64) return false;
  for (const char c : digest) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::vector<std::string> parseKeys(std::string_view list) {
  std::vector<std::string> keys;
  while (!list.empty()) {
    const auto cut = list.find(';');
    const auto entry = utf_text::trimAscii(list.substr(0, cut));
    // Without a further separator the entry was the whole rest, so the list is emptied to end the
    // loop; "a;b" gives "a", then "b".
    list = cut == std::string_view::npos ? std::string_view{} : list.substr(cut + 1);
    auto key = edge_b64::edgeB64UrlDecode(entry);
    if (key && key->size() == 32) keys.push_back(std::move(*key));
  }
  return keys;
}

bool verify(std::string_view version, std::string_view digest, std::string_view signature,
            const std::vector<std::string>& keys) {
  const auto raw = edge_b64::edgeB64UrlDecode(signature);
  if (!raw || raw->size() != 64) return false;
  const auto message = statement(version, digest);
  for (const auto& key : keys) {
    // One matching key is enough, so releases signed with different listed keys are accepted side
    // by side.
    if (edge_ed25519::edgeEd25519Verify(message, *raw, key)) return true;
  }
  return false;
}

}  // namespace talpex::update_signature
