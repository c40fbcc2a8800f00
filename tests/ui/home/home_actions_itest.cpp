// The home screen's own actions: renewal through the single sign-on
// hand-off, the dropdown's choices, the protocol menu, the settings page;
// and what the snapshot shows of the nodes and the traffic.
#include <gtest/gtest.h>

#include "app/l10n/node_name_l10n.h"
#include "testing/dbus_mock.h"
#include "tests/ui/home/home_fixture.h"

namespace talpex::hometest {
namespace home_actions_itest {
namespace {

class HomeActions : public HomeFixture {
 protected:
  void openQuietly() {
    signIn();
    sf.run(sf.settings().setAutoConnect(false));
    openHome();
  }
  void connect() {
    sf.run(HomeControllerPeer::onToggleConnection(*home));
    ASSERT_EQ(status(), VpnStatus::connected);
    script.onStatus(Answer{Json{{"running", true}, {"mode", "system-proxy"}}, false});
    sf.settle();
  }
  void answerToken(FakeBackend::Reply reply) {
    sf.backend().route("POST", "/auth/sso-token",
                       [reply](const FakeBackend::Request&, const FakeBackend::Params&) { return reply; });
  }
  // The node ids of the worker's start commands, in order.
  std::vector<std::string> startedNodes() {
    std::vector<std::string> out;
    for (const auto& request : worker->requests()) {
      const Json frame = json_read::parse(request);
      if (frame.value("cmd", "") != "start") continue;
      for (const auto& n : nodes) {
        if (request.find("p~" + n.id + "@") != std::string::npos) {
          out.push_back(n.id);
          break;
        }
      }
    }
    return out;
  }
};

TEST_F(HomeActions, RenewalOpensThePricingPageThroughTheHandOff) {
  subscription["status"] = "EXPIRED";
  openQuietly();
  ASSERT_TRUE(shown().block.visible);
  answerToken(FakeBackend::envelope(200, "ok", Json{{"ssoToken", "one&two#3"}}));
  sf.run(HomeControllerPeer::openUrlWithSso(*home));
  ASSERT_EQ(native.urls.urls.size(), 1u);
  EXPECT_EQ(native.urls.urls[0], "https://site.test/sso?token=one%26two%233&redirect=/pricing");
  // The notice stays.
  EXPECT_TRUE(shown().block.visible);
}

TEST_F(HomeActions, RenewalWithoutATokenOpensThePricingPageDirectly) {
  openQuietly();
  answerToken(FakeBackend::envelope(403, "not allowed"));
  sf.run(HomeControllerPeer::openUrlWithSso(*home));
  EXPECT_EQ(native.urls.urls, (std::vector<std::string>{"https://site.test/pricing"}));
  EXPECT_TRUE(std::any_of(console.begin(), console.end(),
                          [](const std::string& line) { return line.rfind("SSO token error: ", 0) == 0; }));
}

TEST_F(HomeActions, TheDropdownMovesAConnectedTunnelAndOnlySelectsOtherwise) {
  openQuietly();
  // Off: the node becomes current, nothing starts.
  home->selectNode("jp-1", VpnStatus::disconnected);
  sf.settle();
  EXPECT_EQ(notifier().state().currentNode()->id, "jp-1");
  EXPECT_EQ(script.count("start"), 0);
  connect();
  ASSERT_EQ(startedNodes(), (std::vector<std::string>{"jp-1"}));
  // Connected: the tunnel moves.
  home->selectNode("us-1", VpnStatus::connected);
  ASSERT_TRUE(sf.waitUntil([&] { return startedNodes().size() == 2; }));
  ASSERT_TRUE(waitForStatus(VpnStatus::connected));
  EXPECT_EQ(startedNodes().back(), "us-1");
  EXPECT_EQ(notifier().state().currentNode()->id, "us-1");
  // The current node: nothing.
  const auto commands = script.commands().size();
  home->selectNode("us-1", VpnStatus::connected);
  sf.settle();
  EXPECT_EQ(script.commands().size(), commands);
  // An id the list does not hold: nothing.
  home->selectNode("xx-9", VpnStatus::connected);
  sf.settle();
  EXPECT_EQ(notifier().state().currentNode()->id, "us-1");
}

TEST_F(HomeActions, ANodeChosenWhileConnectingEndsUpCarryingTheTunnel) {
  openQuietly();
  script.onStart("de-1", Answer{Json{{"ok", true}, {"mode", "system-proxy"}}, true});
  auto tap = sf.start(HomeControllerPeer::onToggleConnection(*home));
  ASSERT_TRUE(waitForStatus(VpnStatus::connecting));
  ASSERT_TRUE(sf.waitUntil([&] { return script.waiting() == 1; }));
  // While connecting only the current node changes.
  home->selectNode("jp-1", VpnStatus::connecting);
  sf.settle();
  EXPECT_EQ(notifier().state().currentNode()->id, "jp-1");
  EXPECT_EQ(startedNodes(), (std::vector<std::string>{"de-1"}));
  // The start ends on the old node; the running configuration is then
  // stale and the tunnel moves to the chosen one.
  script.releaseStart("de-1");
  ASSERT_TRUE(sf.waitUntil([&] { return startedNodes().size() == 2; }));
  ASSERT_TRUE(waitForStatus(VpnStatus::connected));
  EXPECT_EQ(startedNodes(), (std::vector<std::string>{"de-1", "jp-1"}));
}

TEST_F(HomeActions, BackupNodesAreNoRowsButTheSelectorStillNamesACurrentOne) {
  nodes.push_back(node("bk-1", "Backup 1", "SG", 14));
  nodes.back().isBackup = true;
  openQuietly();
  ASSERT_EQ(shown().nodes->size(), 3u);
  for (const auto& row : *shown().nodes) EXPECT_NE(row.id, "bk-1");
  EXPECT_EQ(shown().selector, home_view::SelectorState::node);
  EXPECT_EQ(shown().nodes->front(), (HomeSnapshot::NodeRow{"de-1", "Frankfurt 1", "DE", true}));
  notifier().selectNode(nodes.back());
  sf.settle();
  EXPECT_EQ(shown().nodeName, "Backup 1");
  EXPECT_EQ(shown().nodeFlag, "SG");
  for (const auto& row : *shown().nodes) EXPECT_FALSE(row.current);
}

TEST_F(HomeActions, NamesAreMadeForTheLocaleInEffectAndFlagsFallBackToUn) {
  nodes[1].countryCode = std::nullopt;
  nodes[2].countryCode = "us";
  openQuietly();
  auto flagOf = [&](const std::string& id) {
    for (const auto& row : *shown().nodes) {
      if (row.id == id) return row.flag;
    }
    return std::string("none");
  };
  EXPECT_EQ(flagOf("jp-1"), "UN");
  EXPECT_EQ(flagOf("us-1"), "US");
  sf.run(sf.container().locale()->setLocale("zh"));
  sf.settle();
  EXPECT_EQ(shown().nodeName,
            node_name_l10n::localizeNodeName(nodes[0].name, nodes[0].countryCode, Locale{"zh", "", ""}));
  EXPECT_NE(shown().nodeName, "Frankfurt 1");
  EXPECT_EQ(shown().nodes->front().name, shown().nodeName);
}

TEST_F(HomeActions, TheProtocolMenuStoresAChoiceAndReconnectsOnlyWhenConnected) {
  openQuietly();
  // Off: stored and logged, nothing started.
  sf.run(HomeControllerPeer::onProtocolSelected(*home, "vless"));
  EXPECT_EQ(sf.settings().protocolPreference(), "vless");
  EXPECT_EQ(logged, (std::vector<std::string>{"protocol: preference \u2192 vless"}));
  EXPECT_EQ(script.count("start"), 0);
  EXPECT_EQ(shown().chipText, UiText::verbatim("VLESS"));
  EXPECT_TRUE(shown().menu->at(1).selected);
  // The same again: nothing, not even a log line.
  sf.run(HomeControllerPeer::onProtocolSelected(*home, "vless"));
  EXPECT_EQ(logged.size(), 1u);
  // An entry the current node does not offer: nothing.
  sf.run(HomeControllerPeer::onProtocolSelected(*home, "hysteria2"));
  EXPECT_EQ(sf.settings().protocolPreference(), "vless");
  EXPECT_FALSE(shown().menu->at(2).enabled);

  // Connected: the change reconnects the current node.
  connect();
  const int starts = script.count("start");
  sf.run(HomeControllerPeer::onProtocolSelected(*home, "auto"));
  ASSERT_TRUE(waitForStatus(VpnStatus::connected));
  EXPECT_EQ(script.count("start"), starts + 1);
  EXPECT_EQ(logged.back(), "protocol: preference \u2192 auto");
}

// An administrator turned the background service off (its socket masked):
// the toggle tells the user so in the text table's words, not the starter's
// advice to reinstall, and asks the worker for nothing.
TEST_F(HomeActions, AServiceAnAdministratorTurnedOffIsToldInItsOwnWords) {
  testkit::DbusMock systemd{"systemd", "org.freedesktop.systemd1"};
  const std::string manager = "/org/freedesktop/systemd1";
  systemd.mock(manager, "AddMockUnit", {"TalpexService.service"});
  systemd.mock(manager, "AddMockUnit", {"TalpexService.socket"});
  systemd.mock(manager, "AddMethod",
               {"org.freedesktop.systemd1.Manager", "LoadUnit", "s", "o", "ret = self.units[args[0]]"});
  systemd.mock("/org/freedesktop/systemd1/unit/TalpexService_socket", "UpdateProperties",
               {"org.freedesktop.systemd1.Unit", "{'LoadState': <'masked'>}"});
  openQuietly();
  messages.clear();
  sf.run(HomeControllerPeer::onToggleConnection(*home));
  ASSERT_EQ(status(), VpnStatus::error);
  sf.settle();
  EXPECT_EQ(messages,
            (std::vector<TransientMessage>{{UiText::of("errorServiceTurnedOff"), TransientMessage::Tone::plain}}));
  EXPECT_EQ(script.count("start"), 0);
  EXPECT_FALSE(shown().on);
}

TEST_F(HomeActions, TheSettingsButtonPushesTheSettingsPage) {
  openQuietly();
  navigations.clear();
  home->openSettings();
  ASSERT_EQ(navigations.size(), 1u);
  EXPECT_EQ(navigations[0], (Navigation{Navigation::Kind::push, "settings", {}}));
}

TEST_F(HomeActions, TrafficSamplesReplaceTheTextsAndShiftTheChart) {
  openQuietly();
  EXPECT_EQ(shown().traffic->downloadNumber, "0.0");
  EXPECT_EQ(shown().traffic->downloadUnit, "KB/s");
  EXPECT_EQ(shown().traffic->history, std::vector<double>(20, 0.0));
  const auto rows = shown().nodes;
  const auto menu = shown().menu;
  control.emit(TrafficStats{1023, 10'486});
  EXPECT_EQ(shown().traffic->uploadNumber, "1023");
  EXPECT_EQ(shown().traffic->uploadUnit, "B/s");
  EXPECT_EQ(shown().traffic->downloadNumber, "10.2");
  EXPECT_EQ(shown().traffic->downloadUnit, "KB/s");
  ASSERT_EQ(shown().traffic->history.size(), 20u);
  EXPECT_NEAR(shown().traffic->history.back(), 0.15, 0.001);
  EXPECT_EQ(shown().traffic->revision, 1u);
  // A sample shares the node rows and the menu, and changes nothing else.
  EXPECT_EQ(shown().nodes, rows);
  EXPECT_EQ(shown().menu, menu);
  for (int i = 0; i < 25; ++i) control.emit(TrafficStats{0, (i + 1) * 1'048'576});
  EXPECT_EQ(shown().traffic->history.size(), 20u);
  EXPECT_DOUBLE_EQ(shown().traffic->history.front(), 6.0);
  EXPECT_DOUBLE_EQ(shown().traffic->history.back(), 25.0);
  EXPECT_EQ(shown().traffic->downloadUnit, "MB/s");
  EXPECT_EQ(shown().traffic->revision, 26u);
}

TEST_F(HomeActions, TheCardsCloseByTheirButtons) {
  device = Json{{"allowed", false}, {"deviceLimit", 2}};
  subscription["status"] = "EXPIRED";
  openQuietly();
  ASSERT_TRUE(shown().deviceLimit.has_value());
  ASSERT_TRUE(shown().block.visible);
  home->dismissDeviceLimit();
  home->dismissBlock();
  EXPECT_FALSE(shown().deviceLimit.has_value());
  EXPECT_FALSE(shown().block.visible);
  // A tap on the red remaining time brings the block card back, as it was.
  ASSERT_TRUE(shown().expired);
  home->showBlockAgain();
  EXPECT_TRUE(shown().block.visible);
  EXPECT_TRUE(shown().block.renew);
}

}  // namespace
}  // namespace home_actions_itest
}  // namespace talpex::hometest
