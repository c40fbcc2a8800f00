// The settings tree on the real road: the application library over a real
// engine against FakeBackend, the worker side of TunnelWorkerRig (svc_host,
// the stand-in worker, the fake core) in a private network namespace and
// GSettings' memory backend. From the home header: the hub's card, the
// general switches, the language, the site filter saved while connected,
// the quit, and the about page's links.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "app/core/runtime/iso_date.h"
#include "app/l10n/app_localizations.h"
#include "app/platform/linux/gnome_proxy_settings.h"
#include "app/ui/qt/app_main.h"
#include "app/ui/qt/home_screen_model.h"
#include "app/ui/qt/ui_context.h"
#include "build_settings.h"
#include "testing/fake_backend.h"
#include "testing/fake_native_services.h"
#include "testing/net_namespace.h"
#include "testing/node_fixtures.h"
#include "testing/state_fixture.h"
#include "testing/tls_fixture.h"
#include "testing/tunnel_worker_rig.h"
#include "testing/ui/program_fixture.h"
#include "testing/ui/screenshot_writer.h"

namespace talpex::settings_road_test {

using namespace std::chrono_literals;
using testkit::FakeBackend;

// Stands in for the real health monitor and starts no checks, so none can disturb the tunnel's
// state during a test.
class SettingsRoadQuietMonitor final : public HealthMonitor {
 public:
  void start() override {}
  void stop() override {}
};

class SettingsRoadUiTest : public testkit::ProgramFixture {
 protected:
  // GTEST_SKIP returns from here at once, and TearDown still runs afterwards. It then meets a rig
  // and an engine that were never made.
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private network namespace";
    // Comes before everything that opens sockets or starts threads and processes: these belong to
    // the network namespace they are created in, so later ones land in the private one.
    testkit::net_namespace::enterPrivate();
    ProgramFixture::SetUp();
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir.file("no_bus")).c_str(), 1);
    // Begins with the proxy off. GSettings' memory backend lives as long as the process, so a mode
    // set by an earlier test could otherwise still be there.
    proxyStore.setMode("none");
    proxyStore.sync();
    harness.launch.setup("Talpex", "/opt/talpex/Talpex");
    rig = std::make_unique<testkit::TunnelWorkerRig>();
    // The order matters: the backend is built from this certificate fixture, and the client
    // context comes from it too, so both ends of the TLS connection match.
    ca = std::make_unique<testkit::TlsFixture>(dir.path());
    backend = std::make_unique<FakeBackend>(*ca);
    tls = std::make_unique<asio::ssl::context>(ca->clientContext());
    routeBackend();
  }

  // The program goes first because its engine talks to the worker side; only then is the rig taken
  // down, and the base's parts last.
  void TearDown() override {
    stop();
    rig.reset();
    ProgramFixture::TearDown();
  }

  // Called before start(), so the answers are in place when the program sends its first request.
  // Each handler builds its reply anew and keeps no state.
  void routeBackend() {
    auto& b = *backend;
    b.route("GET", "/me", [](const FakeBackend::Request&, const FakeBackend::Params&) {
      return FakeBackend::envelope(200, "ok",
                                   Json{{"id", "7"}, {"uuid", "u-7"}, {"username", "ann"}, {"email", "a@b.c"}});
    });
    b.route("GET", "/subscription", [](const FakeBackend::Request&, const FakeBackend::Params&) {
      // Worked out at each request, 30 times 24 hours ahead, so it agrees with daysRemaining and
      // can't run out during a test.
      const auto expiry = std::chrono::system_clock::now() + 30 * 24h;
      return FakeBackend::envelope(200, "ok",
                                   Json{{"status", "ACTIVE"},
                                        {"expireAt", iso_date::format(IsoDate{expiry, true})},
                                        {"daysRemaining", 30},
                                        {"usedTrafficBytes", "536870912"},
                                        {"trafficLimitBytes", "1073741824"},
                                        {"trafficLimitStrategy", "MONTH"},
                                        {"deviceCount", 2},
                                        {"deviceLimit", 5},
                                        {"package", Json{{"type", "premium"}, {"isTrial", false}}}});
    });
    b.route("POST", "/device/check", [](const FakeBackend::Request&, const FakeBackend::Params&) {
      return FakeBackend::envelope(200, "ok", Json{{"allowed", true}, {"deviceLimit", 5}});
    });
    b.route("GET", "/nodes", [](const FakeBackend::Request&, const FakeBackend::Params&) {
      VpnNode n = testnodes::vless("de-fra-1", "127.0.0.11");
      n.name = "Frankfurt 1";
      n.countryCode = "DE";
      return FakeBackend::envelope(200, "ok", Json::array({n.toJson()}));
    });
    b.route("GET", "/version", [](const FakeBackend::Request&, const FakeBackend::Params&) {
      return FakeBackend::envelope(200, "ok", Json{{"version", "0.0.1"}, {"downloadUrl", "https://dl.test/app"}});
    });
    b.route("GET", "/announcements", [](const FakeBackend::Request&, const FakeBackend::Params&) {
      return FakeBackend::envelope(200, "ok", Json{{"announcements", Json::array()}});
    });
  }

  // The program's start with a stored sign-in over the rig's worker side;
  // the home screen connects by itself.
  void start() {
    auto o = baseOptions();
    o.service = rig->collaborators(*harness.core, telemetry);
    // The core and the telemetry were needed to build the collaborators; both pointers are then
    // cleared, so only the remaining collaborators are handed to the engine.
    o.service.core = nullptr;
    o.service.telemetry = nullptr;
    // Whatever set-up it is given, the factory returns the quiet monitor.
    o.monitors = [](HealthMonitorSetup) -> std::shared_ptr<HealthMonitor> {
      return std::make_shared<SettingsRoadQuietMonitor>();
    };
    o.apiClient = loopbackApiClient(backend->baseUrl(), tls.get(), "1.0.0");
    startEngine(std::move(o));
    // The token is saved on the engine's loop and awaited before the window opens, so the shell
    // finds a stored sign-in and goes to the home screen. The lambda holds its own copy of the
    // text.
    const std::string token = backend->issueToken("user-1", std::chrono::system_clock::now() + 30 * 24h);
    awaitOnLoop(*engine, [this, token] { return engine->state().apiClient()->saveToken(token); });
    AppShell::Options shellOptions;
    // Records the code where the program would end its process; a real exit would take the test
    // down with it.
    shellOptions.parts.exit = [this](int code) { exits.push_back(code); };
    openWindow(std::move(shellOptions));
    // When this fails it leaves only start(), and the calling test runs on to its own checks. The
    // scene's warnings are printed to show why no home screen came up.
    ASSERT_TRUE(waitFor([&] { return scene->shows("homeScreen"); })) << scene->warnings().join("\n").toStdString();
  }

  // qWaitFor handles events between its checks, so the window keeps drawing and answering, which a
  // plain sleep would prevent. The default of 20 s is passed as 20000 ms, and running out of time
  // gives false.
  static bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    return QTest::qWaitFor(done, static_cast<int>(limit.count()));
  }
  // Looks the item up by name without asking whether it is visible; for names that several open
  // pages share, shownText is the one to use.
  QString textOf(const char* name) { return scene->item(QString::fromLatin1(name)).property("text").toString(); }
  // The text of the shown item of that name (pages beneath the top one keep theirs).
  QString shownText(const char* name) {
    // A depth-first walk from the root with its own stack. isVisible is also false when a parent
    // is hidden, which rules out covered pages that are hidden. With no match the result is an
    // empty string, so a waiting caller simply tries again.
    std::vector<QQuickItem*> stack{&scene->root()};
    while (!stack.empty()) {
      QQuickItem* item = stack.back();
      stack.pop_back();
      if (item->objectName() == QLatin1String(name) && item->isVisible()) return item->property("text").toString();
      for (QQuickItem* child : item->childItems()) stack.push_back(child);
    }
    return {};
  }
  // Works with other pages on top as well, since the home screen stays in the page stack beneath
  // them and keeps its model.
  HomeScreenModel::Status homeStatus() {
    return qobject_cast<HomeScreenModel*>(scene->item(QStringLiteral("homeScreen")).property("model").value<QObject*>())
        ->status();
  }
  bool connected() {
    return waitFor([&] { return homeStatus() == HomeScreenModel::Status::Connected; });
  }
  int depth() { return scene->item(QStringLiteral("pages")).property("depth").toInt(); }
  // The configuration file in the worker's run folder; comparing its content before and after a
  // step shows whether the core was given a new one.
  std::string runningConfig() { return testkit::readFile(rig->dir() / "run" / "worker" / "core-config.json"); }
  std::string uiLog() { return testkit::readFile(dir / "log" / "ui.log"); }
  // Judges the switch by its colour: only this green counts as on. The switch is named after its
  // row, so "launchRow" leads to "launchRowSwitch".
  bool switchOn(const char* row) {
    return scene->item(QString::fromLatin1(row) + QStringLiteral("Switch")).property("color").value<QColor>() ==
           QColor("#10B981");
  }
  // Key events for each character, as typing makes them.
  void type(const std::string& text) {
    // Each char becomes one key event, so the text has to be plain ASCII. Line breaks are sent by
    // the tests as Key_Return.
    for (const char c : text) QTest::keyClick(&scene->window(), c);
  }
  void openSettings() {
    scene->click(QStringLiteral("settingsButton"));
    ASSERT_TRUE(waitFor([&] { return scene->shows("settingsScreen"); }));
  }

  NodeTelemetry telemetry{Clock::system()};
  GnomeProxySettings proxyStore;
  // Members are destroyed from the last to the first, so the client context and the backend go
  // before the certificate fixture they were made from, and the telemetry outlasts the rig.
  std::unique_ptr<testkit::TunnelWorkerRig> rig;
  std::unique_ptr<testkit::TlsFixture> ca;
  std::unique_ptr<FakeBackend> backend;
  std::unique_ptr<asio::ssl::context> tls;
  std::vector<int> exits;
};

TEST_F(SettingsRoadUiTest, FromTheHomeHeaderThroughGeneralLanguageAndTheSiteFilter) {
  start();
  // The home screen connects by itself; the tunnel has to be up because the later save is meant to
  // cause a reconnect.
  ASSERT_TRUE(connected());
  // The hub's card shows the backend's figures.
  openSettings();
  // The subscription arrives from the backend some time after the page opens, hence the wait.
  // 536870912 of 1073741824 bytes is 0.5 of 1 GB.
  ASSERT_TRUE(waitFor([&] { return textOf("cardFigure") == QStringLiteral("0.5"); }));
  EXPECT_EQ(textOf("cardLimit"), QStringLiteral("/ 1 GB"));

  // General: a click anywhere on a row flips its switch once the value is stored.
  scene->click(QStringLiteral("generalEntryArea"));
  ASSERT_TRUE(waitFor([&] { return scene->shows("generalSettingsScreen"); }));
  // The starting positions: two on and one off. Each is flipped once below, so every switch is
  // seen to change.
  ASSERT_TRUE(waitFor([&] { return switchOn("smartRoutingRow") && switchOn("autoConnectRow"); }));
  EXPECT_FALSE(switchOn("launchRow"));
  scene->click(QStringLiteral("launchRowArea"));
  ASSERT_TRUE(waitFor([&] { return switchOn("launchRow"); }));
  // The switch registers for real: the autostart entry must be on disk, not just the value in the
  // settings.
  EXPECT_TRUE(std::filesystem::is_regular_file(harness.launch.entryFile()));
  scene->click(QStringLiteral("autoConnectRowArea"));
  ASSERT_TRUE(waitFor([&] { return !switchOn("autoConnectRow"); }));
  scene->click(QStringLiteral("smartRoutingRowArea"));
  ASSERT_TRUE(waitFor([&] { return !switchOn("smartRoutingRow"); }));
  // The screen has changed by now; this checks that the same three values reached the stored
  // settings.
  EXPECT_TRUE(eventually(*engine, [&] {
    return harness.settings.launchOnStartup() && !harness.settings.autoConnect() && !harness.settings.smartRouting();
  }));
  // Flipping smart routing on a live tunnel reconnects it, so the test waits for the connection
  // before it goes on.
  ASSERT_TRUE(connected());

  // Language: Thai; the header and the subtitle change at once.
  scene->click(QStringLiteral("languageRowArea"));
  ASSERT_TRUE(waitFor([&] { return scene->shows("languageScreen"); }));
  ASSERT_TRUE(waitFor([&] { return scene->shows("languageRow_systemMarker"); }));
  scene->click(QStringLiteral("languageRow_thArea"));
  // Both parts matter: the general page has to be in view and the language page really removed,
  // not just covered or still closing.
  ASSERT_TRUE(waitFor([&] { return scene->shows("generalSettingsScreen") && !scene->has("languageScreen"); }));
  const auto thai = app_localizations::lookupAppLocalizations(Locale{"th", "", ""});
  // The expected title is taken from the program's own Thai table. shownText is needed because the
  // pages beneath have a headerTitle too.
  EXPECT_TRUE(waitFor([&] { return shownText("headerTitle") == QString::fromStdString(thai->text("general")); }));
  EXPECT_TRUE(waitFor([&] { return shownText("languageRowSubtitle") == QStringLiteral("ภาษาไทย"); }));
  EXPECT_TRUE(eventually(*engine, [&] { return harness.settings.language() == "th"; }));

  // The site filter: three lines typed, saved while connected.
  ASSERT_TRUE(connected());
  scene->click(QStringLiteral("siteFilterRowArea"));
  ASSERT_TRUE(waitFor([&] { return scene->shows("siteFilterScreen"); }));
  // Key events go to the window, so the editor has to get the focus by a click before anything is
  // typed.
  scene->click(QStringLiteral("siteFilterEditor"));
  type("bypass-one.test");
  scene->keyClick(Qt::Key_Return);
  type("# office");
  scene->keyClick(Qt::Key_Return);
  type("bypass-two.test");
  const std::string typed = "bypass-one.test\n# office\nbypass-two.test";
  // Makes sure every key arrived, so that a lost character isn't taken for a fault in saving.
  ASSERT_EQ(textOf("siteFilterEditor").toStdString(), typed);
  // Taken before the save, so that a different content afterwards can only come from a newer
  // configuration.
  const std::string before = runningConfig();
  scene->click(QStringLiteral("saveButton"));
  ASSERT_TRUE(waitFor([&] { return !scene->has("siteFilterScreen") && scene->shows("generalSettingsScreen"); }));
  EXPECT_TRUE(eventually(*engine, [&] { return harness.settings.bypassDomains() == typed; }));
  // Three lines were typed, but "# office" is a comment and isn't counted, which leaves 2.
  EXPECT_TRUE(waitFor([&] { return uiLog().find("siteFilter: saved (2 entries)") != std::string::npos; }));
  // The reconnect's configuration carries the domains.
  EXPECT_TRUE(waitFor([&] {
    // Read once per attempt, so that both conditions judge the same content while the file may be
    // rewritten.
    const std::string now = runningConfig();
    return now != before && now.find("bypass-two.test") != std::string::npos;
  }));
  EXPECT_TRUE(connected());
  // Home, settings and general remain: the language page and the site filter have both been taken
  // off the stack.
  EXPECT_EQ(depth(), 3);
  EXPECT_TRUE(scene->warnings().isEmpty()) << scene->warnings().join("\n").toStdString();
}

TEST_F(SettingsRoadUiTest, QuitAsksFirstThenStopsTheTunnelAndEndsWithZero) {
  start();
  ASSERT_TRUE(connected());
  openSettings();
  scene->click(QStringLiteral("exitEntryArea"));
  ASSERT_TRUE(waitFor([&] { return scene->shows("quitOverlay"); }));
  scene->click(QStringLiteral("cancelQuitButton"));
  ASSERT_TRUE(waitFor([&] { return !scene->shows("quitOverlay"); }));
  // Cancelling only closes the question; no exit may have been recorded before the second round.
  EXPECT_TRUE(exits.empty());
  scene->click(QStringLiteral("exitEntryArea"));
  ASSERT_TRUE(waitFor([&] { return scene->shows("quitOverlay"); }));
  scene->click(QStringLiteral("exitButton"));
  // Exiting only records its code here, so the program lives on and the checks below can still
  // look at the tunnel and the window.
  ASSERT_TRUE(eventually(*engine, [&] { return !exits.empty(); }));
  EXPECT_EQ(exits, std::vector<int>{0});
  // The tunnel was stopped before the end; the window was left as it was.
  EXPECT_TRUE(waitFor([&] { return rig->corePids().empty(); }));
  // Quitting neither closes nor hides the window by itself.
  EXPECT_TRUE(scene->window().isVisible());
}

TEST_F(SettingsRoadUiTest, AboutOpensTheSitesPagesAndShowsTheVersion) {
  start();
  // The hub's account entry, then the account screen's about entry.
  openSettings();
  scene->click(QStringLiteral("accountEntryArea"));
  // The about entry belongs to the account page, so it has to be in view before it can be clicked.
  ASSERT_TRUE(waitFor([&] { return scene->shows("aboutEntry"); }));
  scene->click(QStringLiteral("aboutEntry"));
  ASSERT_TRUE(waitFor([&] { return scene->shows("aboutScreen"); }));
  // The expected text is built from the build's own version with a "V" in front, so a new version
  // needs no change here.
  ASSERT_TRUE(waitFor([&] { return textOf("updateRowSubtitle") == QStringLiteral("V") + build_settings::version; }));
  scene->click(QStringLiteral("websiteRowArea"));
  scene->click(QStringLiteral("termsRowArea"));
  scene->click(QStringLiteral("privacyRowArea"));
  const std::string site = build_settings::siteUrl;
  EXPECT_TRUE(eventually(*engine, [&] {
    // The whole list is compared, so the order of the three clicks counts and an address opened
    // twice fails. The recorder stands in for the desktop's browser, and on a failure the number
    // of recorded addresses is printed.
    return native->urls.urls == std::vector<std::string>{site, site + "/terms", site + "/privacy"};
  })) << onLoop(*engine, [&] { return native->urls.urls.size(); });
  // The version page goes over it.
  const int pages = depth();
  // Compared with the depth taken just before the click: one page more means that the version page
  // was pushed over the about page and didn't replace it.
  scene->click(QStringLiteral("updateRowArea"));
  EXPECT_TRUE(waitFor([&] { return depth() == pages + 1; }));
}

}  // namespace talpex::settings_road_test
