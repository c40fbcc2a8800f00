#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace talpex::update_signature {

// The signed statement of a release: "talpex-update-v1\n" + version as
// received + "\n" + digest + "\n". Naming the version stops an older signed
// installer from being offered as a newer release.
std::string statement(std::string_view version, std::string_view digest);

// True for exactly 64 lower-case hexadecimal digits.
bool isSha256Hex(std::string_view digest);

// The raw 32-byte keys of a ";"-separated list of base64url public keys;
// entries that do not decode to 32 bytes are left out (the build refuses
// such an entry in its own setting at configure time).
std::vector<std::string> parseKeys(std::string_view list);

// Ed25519 over the statement, the signature in base64url (64 bytes), under
// any of the keys. No key: false.
bool verify(std::string_view version, std::string_view digest, std::string_view signature,
            const std::vector<std::string>& keys);

}  // namespace talpex::update_signature
