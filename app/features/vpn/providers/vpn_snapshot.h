#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/features/vpn/data/vpn_state.h"
#include "app/features/vpn/data/vpn_status.h"

namespace talpex {

// What the screens get of the tunnel state: VpnState without anything a node
// connects with (addresses, keys, passwords, user ids), so no node credential
// ever leaves the engine. The home controller makes its tunnel part of it on
// the engine loop; the page's own snapshot is what is mirrored.
struct VpnSnapshot {
  // A node as the selector and its list show it.
  struct Node {
    std::string id{};
    std::string name{};
    std::optional<std::string> countryCode{};
    std::optional<std::string> countryName{};
    bool isBackup = false;

    static Node of(const VpnNode& node);
    bool operator==(const Node&) const = default;
  };

  VpnStatus status = VpnStatus::disconnected;
  std::optional<std::string> error{};
  bool degraded = false;
  bool viaCdn = false;
  bool tempAuto = false;
  std::optional<Node> currentNode{};
  // Every node of the state, in its order (the dropdown leaves out backups).
  std::vector<Node> nodes{};

  static VpnSnapshot of(const VpnState& state);

  bool operator==(const VpnSnapshot&) const = default;
};

}  // namespace talpex
