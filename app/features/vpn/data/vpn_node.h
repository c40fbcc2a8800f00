#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core/runtime/json_read.h"

namespace talpex {

// One server entry of the backend's node list. Field names equal the JSON
// keys; the declaration order is the order of the writer, of equality, of
// the hash and of the text form.
struct VpnNode {
  std::string id{};
  std::string name{};
  std::string address{};
  std::optional<std::string> addressV6{};
  std::int64_t port = 0;
  std::string protocol{};
  std::string vlessUuid{};
  std::optional<std::string> flow{};
  std::optional<std::string> security{};
  std::optional<std::string> publicKey{};
  std::optional<std::string> shortId{};
  std::optional<std::string> serverName{};
  std::optional<std::string> fingerprint{};
  bool isOnline = false;
  std::optional<std::string> countryCode{};
  std::optional<std::string> countryName{};
  std::optional<std::string> flagEmoji{};
  std::optional<std::int64_t> shadowtlsVersion{};
  std::optional<std::string> shadowtlsPassword{};
  std::optional<std::string> handshakeServer{};
  std::optional<std::string> hysteria2Password{};
  std::optional<std::int64_t> hysteria2HopStart{};
  std::optional<std::int64_t> hysteria2HopEnd{};
  std::optional<std::int64_t> hysteria2UpMbps{};
  std::optional<std::int64_t> hysteria2DownMbps{};
  std::optional<std::string> pinnedPeerCertSha256{};
  std::optional<std::string> xhttpHost{};
  std::optional<std::string> xhttpPath{};
  std::optional<std::string> xhttpMode{};
  std::optional<std::vector<std::string>> xhttpAlpn{};
  std::optional<std::vector<std::string>> edgeIps{};
  std::optional<std::string> anytlsPassword{};
  std::optional<std::string> naiveUsername{};
  std::optional<std::string> naivePassword{};
  bool naiveUseQuic = true;
  std::optional<std::string> naiveQuicCongestion{};
  bool allowInsecure = false;
  bool isBackup = false;

  // TypeError on a missing required key or a value of the wrong type,
  // RangeError on a number beyond the 64-bit integer range.
  static VpnNode fromJson(const Json& map);
  // All 38 keys; absent optional values as null.
  Json toJson() const;
  // Diagnostics only: every field but the credentials.
  std::string toString() const;
  std::size_t hash() const;

  bool operator==(const VpnNode&) const = default;
};

}  // namespace talpex

template <>
struct std::hash<talpex::VpnNode> {
  std::size_t operator()(const talpex::VpnNode& n) const noexcept { return n.hash(); }
};
