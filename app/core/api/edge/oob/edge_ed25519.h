#pragma once

#include <string_view>

namespace talpex::edge_ed25519 {

// Ed25519 (RFC 8032) verification of message with a 32-byte raw public key
// and a 64-byte signature. Any failure, including a key or signature of
// the wrong length, is false. Synchronous: it is a few microseconds of CPU.
bool edgeEd25519Verify(std::string_view message, std::string_view signature, std::string_view publicKey);

}  // namespace talpex::edge_ed25519
