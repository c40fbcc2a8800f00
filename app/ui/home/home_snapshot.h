#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/features/vpn/data/vpn_status.h"
#include "app/features/vpn/providers/vpn_snapshot.h"
#include "app/l10n/locale.h"
#include "app/l10n/ui_text.h"
#include "app/ui/announcements/announcement_header.h"
#include "app/ui/home/home_view.h"
#include "app/ui/update/update_dialog_controller.h"

namespace talpex {

// What the home screen shows, as one immutable value. The node rows, the
// protocol menu and the traffic part are shared, so a traffic sample copies
// neither the node list nor the menu.
struct HomeSnapshot {
  // A row of the node dropdown (backup nodes are never rows).
  struct NodeRow {
    std::string id{};
    std::string name{};  // localized for the locale in effect
    std::string flag{};  // the country code in upper case, "UN" without one
    bool current = false;

    // The dropdown's rows of `tunnel`, names in `locale`.
    static std::vector<NodeRow> rowsOf(const VpnSnapshot& tunnel, const Locale& locale);
    bool operator==(const NodeRow&) const = default;
  };

  struct MenuEntry {
    std::string value{};
    UiText label{};
    bool enabled = false;
    bool selected = false;

    // The protocol menu (home_view::protocolMenu) with the entries' names.
    static std::vector<MenuEntry> menuOf(std::string_view stored, const std::vector<std::string>& lockable,
                                         const std::optional<std::vector<std::string>>& available);

    bool operator==(const MenuEntry&) const = default;
  };

  // The traffic card: the four texts and the chart's samples, oldest first.
  // `revision` grows with every sample, so the chart repaints only then.
  struct Traffic {
    std::string uploadNumber = "0.0";
    std::string uploadUnit = "KB/s";
    std::string downloadNumber = "0.0";
    std::string downloadUnit = "KB/s";
    std::vector<double> history = std::vector<double>(home_view::kChartSamples, 0.0);
    std::uint64_t revision = 0;

    // The card after one sample: the rates' texts, the oldest chart sample
    // out and the new one in (one change).
    std::shared_ptr<const Traffic> after(std::int64_t uploadRate, std::int64_t downloadRate) const;
    bool operator==(const Traffic&) const = default;
  };

  // The subscription card: shown or not, with what it was last given
  // (none: the card's own title or message).
  struct BlockNotice {
    bool visible = false;
    std::optional<UiText> title{};
    std::optional<UiText> message{};
    bool renew = true;

    bool operator==(const BlockNotice&) const = default;
  };

  // The offered update, with the update dialog's own state.
  struct UpdateOffer {
    std::string version{};
    bool forced = false;
    std::string updateLog{};
    std::string releaseDate{};
    UpdateDialogSnapshot dialog{};

    bool operator==(const UpdateOffer&) const = default;
  };

  // The tunnel part of `tunnel` (status, flags, the selector's face, the
  // current node's flag); `blocked` is the subscription's. `nodeName` and
  // `nodes` are the page's kept rows.
  void showTunnel(const VpnSnapshot& tunnel, bool blockedBySubscription);

  // The tunnel, and what follows from it and the subscription.
  VpnStatus status = VpnStatus::disconnected;
  bool on = false;       // connected or connecting, and not blocked
  bool blocked = false;  // a subscription is held and it blocks connections
  bool degraded = false;
  bool viaCdn = false;
  bool tempAuto = false;

  // The node selector.
  home_view::SelectorState selector = home_view::SelectorState::loading;
  std::string nodeName{};  // the current node, localized
  std::string nodeFlag{};  // its country code in upper case, "UN" without one
  std::shared_ptr<const std::vector<NodeRow>> nodes = std::make_shared<const std::vector<NodeRow>>();

  std::shared_ptr<const Traffic> traffic = std::make_shared<const Traffic>();

  // The footer: the remaining time and the protocol chip.
  UiText remaining = UiText::verbatim("...");
  bool expired = false;
  home_view::ChipLook chip = home_view::ChipLook::off;
  UiText chipText{};
  std::optional<UiText> chipTooltip{};
  std::shared_ptr<const std::vector<MenuEntry>> menu = std::make_shared<const std::vector<MenuEntry>>();

  // The header's announcement button.
  announcement_header::HeaderState announcementHeader{};

  // The overlays, in the order they stack.
  std::optional<UpdateOffer> update{};
  std::optional<UiText> deviceLimit{};
  BlockNotice block{};
  bool quotaVisible = false;
  std::optional<std::string> quotaResetText{};  // none: the reset time is unknown
};

}  // namespace talpex
