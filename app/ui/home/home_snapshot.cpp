/*
 * Builds the parts of the home screen's value from the tunnel's state and the helpers of
 * home_view. Rows and menu entries come out as fresh vectors, and a traffic sample yields a new
 * object, so holders of an earlier one see no change. Only showTunnel writes in place, and it
 * leaves the kept rows and the node's name to its caller.
 */
#include "app/ui/home/home_snapshot.h"

#include <utility>

#include "app/l10n/node_name_l10n.h"

namespace talpex {

std::vector<HomeSnapshot::MenuEntry> HomeSnapshot::MenuEntry::menuOf(
    std::string_view stored, const std::vector<std::string>& lockable,
    const std::optional<std::vector<std::string>>& available) {
  std::vector<MenuEntry> out;
  for (auto& entry : home_view::protocolMenu(stored, lockable, available)) {
    out.push_back(MenuEntry{entry.value, home_view::protocolDisplayName(entry.value), entry.enabled, entry.selected});
  }
  return out;
}

std::vector<HomeSnapshot::NodeRow> HomeSnapshot::NodeRow::rowsOf(const VpnSnapshot& tunnel, const Locale& locale) {
  const auto& current = tunnel.currentNode;
  std::vector<NodeRow> rows;
  rows.reserve(tunnel.nodes.size());
  for (const auto& node : tunnel.nodes) {
    // Skipped backup nodes make the reserved size an upper bound; when the current node is a
    // backup, no row is marked current.
    if (node.isBackup) continue;
    rows.push_back(NodeRow{node.id, node_name_l10n::localizeNodeName(node.name, node.countryCode, locale),
                           home_view::flagOf(node.countryCode), current && current->id == node.id});
  }
  return rows;
}

std::shared_ptr<const HomeSnapshot::Traffic> HomeSnapshot::Traffic::after(std::int64_t uploadRate,
                                                                          std::int64_t downloadRate) const {
  auto next = std::make_shared<Traffic>();
  auto up = home_view::formatRate(uploadRate);
  auto down = home_view::formatRate(downloadRate);
  next->uploadNumber = std::move(up.number);
  next->uploadUnit = std::move(up.unit);
  next->downloadNumber = std::move(down.number);
  next->downloadUnit = std::move(down.unit);
  // The oldest sample goes, the new one joins: one change.
  next->history.assign(history.begin() + (history.empty() ? 0 : 1), history.end());
  next->history.push_back(home_view::chartSample(downloadRate));
  next->revision = revision + 1;
  return next;
}

void HomeSnapshot::showTunnel(const VpnSnapshot& tunnel, bool blockedBySubscription) {
  status = tunnel.status;
  blocked = blockedBySubscription;
  // Reads the two fields set just above, so it must follow them: a connected tunnel under a
  // blocked subscription counts as not on.
  on = !blocked && (status == VpnStatus::connected || status == VpnStatus::connecting);
  degraded = tunnel.degraded;
  viaCdn = tunnel.viaCdn;
  tempAuto = tunnel.tempAuto;
  selector = home_view::selectorState(tunnel.error.has_value(), !tunnel.nodes.empty(), tunnel.currentNode.has_value());
  nodeFlag = tunnel.currentNode ? home_view::flagOf(tunnel.currentNode->countryCode) : std::string();
}

}  // namespace talpex
