#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/features/vpn/data/vpn_node.h"

namespace talpex::node_choice {

// The first node that is not a backup node, else the first node; none for
// an empty list.
std::optional<VpnNode> firstPrimaryOrFirst(const std::vector<VpnNode>& nodes);

// The current node after a fetch, first match wins: the node with the id of
// the node that was current, the node with the remembered id, then
// firstPrimaryOrFirst of the fetched list (in the backend's order).
std::optional<VpnNode> afterRefresh(const std::vector<VpnNode>& fetched, const std::optional<std::string>& currentId,
                                    const std::optional<std::string>& lastId);

// The node list kept in the settings: a JSON array of node maps. Decoding
// fails (FormatError, TypeError) on anything else.
std::vector<VpnNode> decodeCached(const std::string& text);
std::string encodeCached(const std::vector<VpnNode>& nodes);

}  // namespace talpex::node_choice
