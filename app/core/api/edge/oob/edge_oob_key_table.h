#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace talpex {

// Signing keys of the signed edge list: key id -> 32-byte raw Ed25519 public key.
using EdgeOobKeys = std::map<std::string, std::string>;

namespace edge_oob_key_table {

// One key as written: an id of the form "p3-YYYY-MM" and 43 characters of
// unpadded base64url.
struct Entry {
  std::string kid;
  std::string key;
};

// Reads the build setting form "kid=key;kid=key"; blanks around the parts
// are ignored, empty parts and parts without "=" are skipped.
std::vector<Entry> parseSetting(std::string_view text);
// The product's table (build setting TALPEX_OOB_KEY_TABLE).
std::vector<Entry> product();
// Decodes each key with edgeB64UrlDecode; an entry that does not give
// exactly 32 bytes is left out.
EdgeOobKeys decode(const std::vector<Entry>& entries);

}  // namespace edge_oob_key_table
}  // namespace talpex
