#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talpex {

// The body served by a source of the signed edge list.
struct EdgeOobEnvelope {
  std::string alg;      // "ed25519" in any case
  std::string kid;      // signing key id, looked up exactly
  std::string sig;      // base64url Ed25519 signature
  std::string payload;  // the signed text: the payload JSON, unescaped, as received

  // nullopt unless text is a JSON object with alg "ed25519" (any case) and
  // non-empty text kid, sig and payload.
  static std::optional<EdgeOobEnvelope> tryParse(std::string_view text);
};

}  // namespace talpex
