/*
 * One field table drives reading a node from JSON, writing it back, its text form and its hash.
 * Each of these functions defines X, expands the table and undefines X again. The kind column
 * picks the reader by token pasting, while writing, printing and hashing choose an overload by the
 * member's C++ type. A new member therefore has to be added to the table as well as to the struct;
 * otherwise operator== compares it, but nothing here reads, writes, prints or hashes it.
 */
#include "app/features/vpn/data/vpn_node.h"

#include <functional>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/core/runtime/errors.h"

namespace talpex {

namespace {

// The 38 fields in declaration order, with the kind that decides how each is
// read, written, printed and hashed. CRED marks fields left out of the text form.
#define TALPEX_VPN_NODE_FIELDS(X)            \
  X(reqStr, id, false)                       \
  X(reqStr, name, false)                     \
  X(reqStr, address, false)                  \
  X(optStr, addressV6, false)                \
  X(reqInt, port, false)                     \
  X(reqStr, protocol, false)                 \
  X(reqStr, vlessUuid, true)                 \
  X(optStr, flow, false)                     \
  X(optStr, security, false)                 \
  X(optStr, publicKey, false)                \
  X(optStr, shortId, false)                  \
  X(optStr, serverName, false)               \
  X(optStr, fingerprint, false)              \
  X(boolFalse, isOnline, false)              \
  X(optStr, countryCode, false)              \
  X(optStr, countryName, false)              \
  X(optStr, flagEmoji, false)                \
  X(optInt, shadowtlsVersion, false)         \
  X(optStr, shadowtlsPassword, true)         \
  X(optStr, handshakeServer, false)          \
  X(optStr, hysteria2Password, true)         \
  X(optInt, hysteria2HopStart, false)        \
  X(optInt, hysteria2HopEnd, false)          \
  X(optInt, hysteria2UpMbps, false)          \
  X(optInt, hysteria2DownMbps, false)        \
  X(optStr, pinnedPeerCertSha256, false)     \
  X(optStr, xhttpHost, false)                \
  X(optStr, xhttpPath, false)                \
  X(optStr, xhttpMode, false)                \
  X(optList, xhttpAlpn, false)               \
  X(optList, edgeIps, false)                 \
  X(optStr, anytlsPassword, true)            \
  X(optStr, naiveUsername, false)            \
  X(optStr, naivePassword, true)             \
  X(boolTrue, naiveUseQuic, false)           \
  X(optStr, naiveQuicCongestion, false)      \
  X(boolFalse, allowInsecure, false)         \
  X(boolFalse, isBackup, false)

// Reading, by kind.
std::string read_reqStr(const Json& m, const char* k) { return json_read::requireString(m, k); }
std::optional<std::string> read_optStr(const Json& m, const char* k) { return json_read::optString(m, k); }
std::int64_t read_reqInt(const Json& m, const char* k) { return json_read::requireTruncatedInt(m, k); }
std::optional<std::int64_t> read_optInt(const Json& m, const char* k) {
  return json_read::optTruncatedInt(m, k);
}
bool read_boolFalse(const Json& m, const char* k) { return json_read::optBool(m, k).value_or(false); }
// Used by naiveUseQuic alone: with no value in the JSON it is on, matching the member's
// initialiser, while the other flags default to off.
bool read_boolTrue(const Json& m, const char* k) { return json_read::optBool(m, k).value_or(true); }
std::optional<std::vector<std::string>> read_optList(const Json& m, const char* k) {
  return json_read::optStringList(m, k);
}

// Writing: absent values become null.
template <typename T>
Json toJsonValue(const T& v) {
  return Json(v);
}
// More specialised than the plain template, so it wins for optionals and an empty one keeps its
// key with a null value.
template <typename T>
Json toJsonValue(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

// Text form of one value.
std::string textOf(const std::string& v) { return v; }
std::string textOf(std::int64_t v) { return std::to_string(v); }
std::string textOf(bool v) { return v ? "true" : "false"; }
std::string textOf(const std::vector<std::string>& v) { return fmt::format("[{}]", fmt::join(v, ", ")); }
// The plain overloads have to stand above this template: for standard-library and built-in types,
// argument-dependent lookup does not search this namespace, so only earlier declarations are
// found.
template <typename T>
std::string textOf(const std::optional<T>& v) {
  return v ? textOf(*v) : std::string("null");
}

// Mixing in the shifted seed makes the result depend on order, so two members that swap values
// normally give another hash.
void mix(std::size_t& seed, std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }
std::size_t hashOf(const std::string& v) { return std::hash<std::string>{}(v); }
std::size_t hashOf(std::int64_t v) { return std::hash<std::int64_t>{}(v); }
std::size_t hashOf(bool v) { return v ? 1231 : 1237; }
std::size_t hashOf(const std::vector<std::string>& v) {
  std::size_t seed = v.size();
  for (const auto& e : v) mix(seed, hashOf(e));
  return seed;
}
template <typename T>
std::size_t hashOf(const std::optional<T>& v) {
  // Keeps absent apart from present but empty, as equality does: an empty list hashes to 0 and
  // becomes 0 * 31 + 1 = 1, while an absent one yields the constant.
  return v ? hashOf(*v) * 31 + 1 : 0x5bd1e995;
}

}  // namespace

VpnNode VpnNode::fromJson(const Json& map) {
  if (!map.is_object()) throw TypeError("VpnNode: expected an object, got " + json_read::typeName(map));
  VpnNode n;
// The member's name is the JSON key, here and in toJson(), so renaming a member changes the
// format. The first bad field throws, and the partly filled node is dropped.
#define X(kind, field, cred) n.field = read_##kind(map, #field);
  TALPEX_VPN_NODE_FIELDS(X)
#undef X
  return n;
}

// Ignores the credential mark, so the output contains the passwords and must not stand in for
// toString() in logs.
Json VpnNode::toJson() const {
  Json out = Json::object();
#define X(kind, field, cred) out[#field] = toJsonValue(field);
  TALPEX_VPN_NODE_FIELDS(X)
#undef X
  return out;
}

std::string VpnNode::toString() const {
  std::string out = "VpnNode(";
  bool first = true;
// The mark is a literal in the table, so a field entered with false is printed. The text begins
// like "VpnNode(id: a, name: b, ".
#define X(kind, field, cred)                    \
  if (!(cred)) {                                \
    if (!first) out += ", ";                    \
    first = false;                              \
    out += #field ": ";                         \
    out += textOf(field);                       \
  }
  TALPEX_VPN_NODE_FIELDS(X)
#undef X
  out += ")";
  return out;
}

// Covers the same members that operator== compares, credentials included, so equal nodes get equal
// hashes. std::hash promises stable values only within one run of the program, so the result is
// not fit for storing.
std::size_t VpnNode::hash() const {
  std::size_t seed = std::hash<std::string_view>{}("VpnNode");
#define X(kind, field, cred) mix(seed, hashOf(field));
  TALPEX_VPN_NODE_FIELDS(X)
#undef X
  return seed;
}

}  // namespace talpex
