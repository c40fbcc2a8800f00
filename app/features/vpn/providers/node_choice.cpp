/*
 * Picks a node from a list by falling back step by step, and converts node lists to and from the
 * JSON text of the cache. The pickers return copies, and nothing only when the list is empty.
 */
#include "app/features/vpn/providers/node_choice.h"

#include <algorithm>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/json_read.h"

namespace talpex::node_choice {
namespace {

std::optional<VpnNode> withId(const std::vector<VpnNode>& nodes, const std::optional<std::string>& id) {
  if (!id) return std::nullopt;
  const auto it = std::find_if(nodes.begin(), nodes.end(), [&](const VpnNode& n) { return n.id == *id; });
  if (it == nodes.end()) return std::nullopt;
  return *it;
}

}  // namespace

std::optional<VpnNode> firstPrimaryOrFirst(const std::vector<VpnNode>& nodes) {
  const auto it = std::find_if(nodes.begin(), nodes.end(), [](const VpnNode& n) { return !n.isBackup; });
  // A list of backups alone still yields its first node.
  if (it != nodes.end()) return *it;
  if (nodes.empty()) return std::nullopt;
  return nodes.front();
}

std::optional<VpnNode> afterRefresh(const std::vector<VpnNode>& fetched, const std::optional<std::string>& currentId,
                                    const std::optional<std::string>& lastId) {
  // An id missing from the new list falls through: with fetched a (backup) and b, current x and no
  // last id, the result is b.
  if (auto current = withId(fetched, currentId)) return current;
  if (auto last = withId(fetched, lastId)) return last;
  return firstPrimaryOrFirst(fetched);
}

std::vector<VpnNode> decodeCached(const std::string& text) {
  const Json list = json_read::parse(text);
  // An empty array is valid and gives no nodes; any other JSON type, such as an object, throws.
  if (!list.is_array()) throw FormatError("cached nodes are not a list");
  std::vector<VpnNode> nodes;
  nodes.reserve(list.size());
  for (const auto& entry : list) nodes.push_back(VpnNode::fromJson(entry));
  return nodes;
}

std::string encodeCached(const std::vector<VpnNode>& nodes) {
  Json list = Json::array();
  for (const auto& n : nodes) list.push_back(n.toJson());
  return list.dump();
}

}  // namespace talpex::node_choice
