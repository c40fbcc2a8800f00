/*
 * Builds filled-in VpnNode values from an id, so a test spells out only what it varies. The hy2
 * and cdn builders start from the vless node and overwrite fields, while backup and withProtocol
 * take a node by value and return a changed copy.
 */
#pragma once

#include <string>

#include "app/features/vpn/data/vpn_node.h"

namespace talpex::testnodes {

inline VpnNode vless(const std::string& id, const std::string& address = "203.0.113.10") {
  VpnNode n;
  n.id = id;
  n.name = id;
  n.address = address;
  n.port = 443;
  n.protocol = "vless";
  n.vlessUuid = "uuid-" + id;
  return n;
}

inline VpnNode hy2(const std::string& id, const std::string& address = "203.0.113.10") {
  VpnNode n = vless(id, address);
  n.protocol = "hysteria2";
  // Clears what vless() filled in: hy2("a") carries the password "pw-a" and no uuid.
  n.vlessUuid = "";
  n.port = 8443;
  n.hysteria2Password = "pw-" + id;
  n.pinnedPeerCertSha256 = "ab12";
  return n;
}

inline VpnNode backup(VpnNode n) {
  n.isBackup = true;
  return n;
}

inline VpnNode withProtocol(VpnNode n, const std::string& protocol) {
  // Only the protocol string changes; port and credentials stay those of the given node.
  n.protocol = protocol;
  return n;
}

inline VpnNode cdn(const std::string& id, const std::string& address = "cdn.example.net") {
  VpnNode n = vless(id, address);
  n.protocol = "xhttp";
  n.xhttpPath = "/xh";
  return n;
}

}  // namespace talpex::testnodes
