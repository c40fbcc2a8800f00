#pragma once
// The home screen's controller over the shell's real parts (ShellFixture:
// the state container against FakeBackend on the virtual clock, the tunnel
// bridge and the VPN providers) with a worker socket served by a
// GatedWorkerScript (status "not running" unless the test says otherwise,
// starts answered in system-proxy mode), a traffic stream the test drives,
// and the backend's subscription, device check, node list, version and
// announcements as the test sets them. Messages, navigation, tray images,
// opened addresses and announcement details are recorded.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/core/runtime/iso_date.h"
#include "app/core/utils/preferences_facility.h"
#include "app/features/update/data/update_prompt_policy.h"
#include "app/platform/linux/gnome_proxy_settings.h"
#include "app/ui/home/home_controller.h"
#include "testing/fake_core_control.h"
#include "testing/gated_worker_script.h"
#include "testing/home_controller_peer.h"
#include "testing/node_fixtures.h"
#include "tests/ui/shell/shell_fixture.h"

namespace talpex::hometest {

using namespace std::chrono_literals;
using testkit::FakeBackend;
using Answer = testkit::GatedWorkerScript::Answer;

inline Json nodeList(const std::vector<VpnNode>& nodes) {
  Json data = Json::array();
  for (const auto& n : nodes) data.push_back(n.toJson());
  return data;
}

// A node the core can build, in a country.
inline VpnNode node(const std::string& id, const std::string& name, std::optional<std::string> country,
                    int octet = 10) {
  VpnNode n = testnodes::vless(id, "203.0.113." + std::to_string(octet));
  n.name = name;
  n.countryCode = std::move(country);
  return n;
}

class HomeFixture : public shelltest::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    UpdatePromptPolicy::configure(sf.clock(), [] { return preferences_facility::instance(); });
    script.onStatus(Answer{Json{{"running", false}}, false});
    worker = std::make_unique<testkit::ScriptedWorker>(socket, script.script());
    messenger.attach([](std::function<void()> job) { job(); },
                     [this](const TransientMessage& m) { messages.push_back(m); });
    useProxy("none");
    nodes = {node("de-1", "Frankfurt 1", "DE", 11), node("jp-1", "Tokyo 1", "JP", 12),
             node("us-1", "New York 1", "US", 13)};
    subscription = activeSubscription();
    routeBackend();
  }

  void TearDown() override {
    if (home) home->detach();
    home.reset();
    script.shutdown();
    ShellFixture::TearDown();
    UpdatePromptPolicy::restoreDefaults();
  }

  // An active subscription 30 days from the backend's present.
  Json activeSubscription() {
    return Json{{"status", "ACTIVE"},
                {"expireAt", iso_date::format(IsoDate{sf.clock().wallNow() + 30 * 24h, true})},
                {"daysRemaining", 30},
                {"trafficLimitStrategy", "MONTH"},
                {"package", Json{{"type", "premium"}, {"isTrial", false}}}};
  }

  void routeBackend() {
    auto& b = sf.backend();
    b.route("GET", "/subscription", [this](const FakeBackend::Request&, const FakeBackend::Params&) {
      if (subscriptionFails) return FakeBackend::envelope(500, "subscription service down");
      auto reply = FakeBackend::envelope(200, "ok", subscription);
      if (subscriptionGate) reply.after(subscriptionGate);
      return reply;
    });
    b.route("POST", "/device/check", [this](const FakeBackend::Request&, const FakeBackend::Params&) {
      if (deviceFails) return FakeBackend::envelope(500, "device service down", nullptr, 500);
      auto reply = FakeBackend::envelope(200, "ok", device);
      if (deviceGate) reply.after(deviceGate);
      return reply;
    });
    b.route("GET", "/nodes", [this](const FakeBackend::Request&, const FakeBackend::Params&) {
      return FakeBackend::envelope(200, "ok", nodeList(nodes));
    });
    b.route("GET", "/version", [this](const FakeBackend::Request& r, const FakeBackend::Params&) {
      Json data = version;
      for (const auto& [key, value] : r.query) {
        if (key == "locale") data["updateLog"] = "notes in " + value;
      }
      return FakeBackend::envelope(200, "ok", data);
    });
    b.route("GET", "/announcements", [this](const FakeBackend::Request&, const FakeBackend::Params&) {
      return FakeBackend::envelope(200, "ok", Json{{"announcements", announcements}});
    });
  }

  HomeParts homeParts() {
    HomeParts p;
    static_cast<ScreenParts&>(p) = screenParts();
    p.messenger = &messenger;
    p.traffic = &traffic;
    p.core = harness.core.get();
    p.tray = &native.tray;
    p.windowEvents = &native.window.events();
    p.lifecycle = &lifecycle.state();
    p.showAnnouncementDetail = [this](Announcement a) -> Task<void> {
      details.push_back(a.id);
      co_return;
    };
    p.timeZone = "UTC";
    p.updates = updates;
    return p;
  }

  // The page is shown: the controller made, its first frame drawn, the
  // start-up work run until the loop is quiet.
  HomeController& openHome() {
    home = HomeController::create(homeParts());
    home->firstFrame();
    sf.settle();
    return *home;
  }

  VpnNotifier& notifier() { return vpn->vpn(); }
  VpnStatus status() { return notifier().state().status(); }
  const HomeSnapshot& shown() { return home->snapshot().get(); }
  const SubscriptionWatch& watch() { return HomeControllerPeer::watch(*home); }
  bool waitForStatus(VpnStatus s) {
    return sf.waitUntil([&] { return status() == s; });
  }
  int subscriptionReads() { return sf.backend().count("GET", "/subscription"); }
  bool said(const std::string& line) const { return wasSaid(line); }

  // The desktop proxy as GSettings holds it.
  void useProxy(const std::string& mode) {
    proxyStore.setMode(mode);
    proxyStore.sync();
  }
  std::optional<ProxySettings::Endpoint> httpProxy() {
    return proxyStore.mode() == "manual" ? proxyStore.endpoint(ProxySettings::Scheme::http) : std::nullopt;
  }

  testkit::GatedWorkerScript script;
  testkit::FakeCoreControl control;
  TrafficStatsStream traffic{sf.io().get_executor(), control};
  RootMessenger messenger;
  std::vector<TransientMessage> messages;
  AppLifecycle lifecycle;
  std::vector<std::int64_t> details;
  GnomeProxySettings proxyStore;

  std::vector<VpnNode> nodes;
  Json subscription;
  bool subscriptionFails = false;
  std::shared_ptr<FakeBackend::Gate> subscriptionGate;
  Json device = Json{{"allowed", true}, {"deviceLimit", 3}};
  bool deviceFails = false;
  std::shared_ptr<FakeBackend::Gate> deviceGate;
  Json version = Json{{"version", "0.0.1"}, {"forceUpdate", false}, {"downloadUrl", "https://dl.test/app"}};
  Json announcements = Json::array();

  // The update dialog's services; null: the process's.
  std::shared_ptr<UpdateServices> updates;
  std::shared_ptr<HomeController> home;
};

}  // namespace talpex::hometest
