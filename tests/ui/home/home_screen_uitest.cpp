// The home screen on the real road: the application library over a real
// engine against FakeBackend, the worker side of TunnelWorkerRig (svc_host,
// the stand-in worker, the fake core) in a private network namespace and
// GSettings' memory backend. Signed in from a stored token, the screen
// connects by itself, shows proxy mode and real traffic (a file from nginx
// through the core's proxy); clicks on its controls reach the worker, the
// settings, the desktop proxy, the tray and the navigator.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <thread>

#include "app/core/runtime/iso_date.h"
#include "app/l10n/app_localizations.h"
#include "app/platform/linux/gnome_proxy_settings.h"
#include "app/ui/qt/app_main.h"
#include "app/ui/qt/home_screen_model.h"
#include "app/ui/qt/ui_context.h"
#include "testing/fake_backend.h"
#include "testing/fake_native_services.h"
#include "testing/gated_worker_script.h"
#include "build_settings.h"
#include "testing/net_namespace.h"
#include "testing/nginx_fixture.h"
#include "testing/state_fixture.h"
#include "testing/tls_fixture.h"
#include "testing/tunnel_worker_rig.h"
#include "testing/ui/program_fixture.h"
#include "testing/ui/screenshot_writer.h"
#include "testing/node_fixtures.h"

namespace talpex {
namespace home_screen_uitest {
namespace {

using namespace std::chrono_literals;
using testkit::FakeBackend;
using Endpoint = ProxySettings::Endpoint;

// The desktop proxy has to hold exactly this endpoint while the tunnel is on. The traffic test
// connects to the same port as a literal, so the two must change together.
const Endpoint kOurProxy{"127.0.0.1", 39302};

// Starting or stopping this monitor does nothing, so no health check can change the tunnel's state
// in the middle of a test.
class QuietMonitor final : public HealthMonitor {
 public:
  void start() override {}
  void stop() override {}
};

// The octet becomes the last byte of a loopback address: 11 gives 127.0.0.11. Each node of the
// list gets its own octet, so the addresses stay apart and on this machine.
VpnNode demoNode(const std::string& id, const std::string& name, const std::string& country, int octet) {
  VpnNode n = testnodes::vless(id, "127.0.0." + std::to_string(octet));
  n.name = name;
  n.countryCode = country;
  return n;
}

// SetUp builds the surroundings but starts no program. A test first adjusts the fields, the routes
// or a scripted worker, then calls start(), since start-up already asks the backend and the
// worker.
class HomeScreenUiTest : public testkit::ProgramFixture {
 protected:
  void SetUp() override {
    // The skip returns from SetUp with nothing built yet. GoogleTest still calls TearDown
    // afterwards, where rig is then null.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private network namespace";
    // Sockets and threads belong to the network namespace their creator is in when they are made,
    // so this comes before the base fixture, the rig and the backend.
    testkit::net_namespace::enterPrivate();
    ProgramFixture::SetUp();
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir.file("no_bus")).c_str(), 1);
    // Starting from "none" makes httpProxy() empty until the tunnel sets the proxy, and gives the
    // toggle test a known state to return to.
    proxyStore.setMode("none");
    proxyStore.sync();
    rig = std::make_unique<testkit::TunnelWorkerRig>();
    // The backend and the client's TLS context are both made from this one fixture, so it has to
    // exist before either of them.
    ca = std::make_unique<testkit::TlsFixture>(dir.path());
    backend = std::make_unique<FakeBackend>(*ca);
    tls = std::make_unique<asio::ssl::context>(ca->clientContext());
    // The order matters: without a stored choice the tests expect the first node, Frankfurt, to be
    // the one that is connected.
    nodes = {demoNode("de-fra-1", "Frankfurt 1", "DE", 11), demoNode("jp-tyo-1", "Tokyo 1", "JP", 12),
             demoNode("us-nyc-1", "New York 1", "US", 13)};
    routeBackend();
  }

  // The program stops first because its service was built from the rig's collaborators; freeing
  // the rig earlier would take them away from a running engine.
  void TearDown() override {
    stop();
    rig.reset();
    ProgramFixture::TearDown();
  }

  // Handlers that capture this read the fields at each request, so a test can set
  // subscriptionStatus or device before start() without routing again. The update tests do route
  // /version a second time and count on the later handler answering.
  void routeBackend() {
    auto& b = *backend;
    b.route("GET", "/me", [](const FakeBackend::Request&, const FakeBackend::Params&) {
      return FakeBackend::envelope(200, "ok",
                                   Json{{"id", "7"}, {"uuid", "u-7"}, {"username", "ann"}, {"email", "a@b.c"}});
    });
    b.route("GET", "/subscription", [this](const FakeBackend::Request&, const FakeBackend::Params&) {
      // The expiry is worked out per request and stays 30 days ahead even when the status is
      // EXPIRED, so the expired card in that test comes from the status and not from the date.
      const auto expiry = std::chrono::system_clock::now() + 30 * 24h;
      return FakeBackend::envelope(200, "ok",
                                   Json{{"status", subscriptionStatus},
                                        {"expireAt", iso_date::format(IsoDate{expiry, true})},
                                        {"daysRemaining", 30},
                                        {"package", Json{{"type", "premium"}, {"isTrial", false}}}});
    });
    b.route("POST", "/device/check", [this](const FakeBackend::Request&, const FakeBackend::Params&) {
      return FakeBackend::envelope(200, "ok", device);
    });
    // The token holds a plus and a slash on purpose: the renew test checks how they are escaped in
    // the opened address.
    b.route("POST", "/auth/sso-token", [](const FakeBackend::Request&, const FakeBackend::Params&) {
      return FakeBackend::envelope(200, "ok", Json{{"ssoToken", "sso+1/2"}});
    });
    b.route("GET", "/nodes", [this](const FakeBackend::Request&, const FakeBackend::Params&) {
      Json list = Json::array();
      for (const auto& n : nodes) list.push_back(n.toJson());
      return FakeBackend::envelope(200, "ok", list);
    });
    b.route("GET", "/version", [](const FakeBackend::Request&, const FakeBackend::Params&) {
      return FakeBackend::envelope(200, "ok", Json{{"version", "0.0.1"}, {"downloadUrl", "https://dl.test/app"}});
    });
    b.route("GET", "/announcements", [](const FakeBackend::Request&, const FakeBackend::Params&) {
      return FakeBackend::envelope(200, "ok", Json{{"announcements", Json::array()}});
    });
  }

  // The program's start with a stored sign-in: the engine, the services,
  // the root item, then the entry point. The worker side is the rig's, or a
  // scripted worker at the fixture's socket.
  void start(bool rigWorker = true) {
    auto o = baseOptions();
    // With false, the caller must already have a ScriptedWorker listening on worker.sock in dir,
    // because the program asks for the worker's status while it starts.
    if (rigWorker) {
      o.service = rig->collaborators(*harness.core, telemetry);
      o.service.core = nullptr;
      o.service.telemetry = nullptr;
    }
    o.monitors = [](HealthMonitorSetup) -> std::shared_ptr<HealthMonitor> { return std::make_shared<QuietMonitor>(); };
    // The client keeps working with the context behind this raw pointer, so tls has to live until
    // the engine is stopped, which TearDown does before the members are destroyed.
    o.apiClient = loopbackApiClient(backend->baseUrl(), tls.get(), "1.0.0");
    startEngine(std::move(o));
    // The token is saved on the engine's own loop and before the window opens, so the first screen
    // chosen is home and not a sign-in.
    const std::string token = backend->issueToken("user-1", std::chrono::system_clock::now() + 30 * 24h);
    awaitOnLoop(*engine, [this, token] { return engine->state().apiClient()->saveToken(token); });
    openWindow();
    // A failed ASSERT returns from start() alone; the calling test carries on to its own next
    // check. The scene's warnings are printed because a QML error is a likely reason for a missing
    // screen.
    ASSERT_TRUE(waitFor([&] { return scene->shows("homeScreen"); })) << scene->warnings().join("\n").toStdString();
  }

  // The model is looked up again at each call and dereferenced without a check, so the home screen
  // must be in the scene. Don't keep the reference across a change of screens.
  HomeScreenModel& model() {
    return *qobject_cast<HomeScreenModel*>(
        scene->item(QStringLiteral("homeScreen")).property("model").value<QObject*>());
  }
  // The wait processes Qt events on this thread, so the scene and the model can move on meanwhile.
  // State that belongs to the engine's loop, such as the tray icon, is awaited with eventually()
  // instead.
  static bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    return QTest::qWaitFor(done, static_cast<int>(limit.count()));
  }
  bool connected() {
    return waitFor([&] { return model().status() == HomeScreenModel::Status::Connected; });
  }
  QString textOf(const char* name) { return scene->item(QString::fromLatin1(name)).property("text").toString(); }
  // Expected texts come from the same translations the screen uses, so a reworded string doesn't
  // break a test, while a wrong key does.
  QString english(const std::string& key) {
    return QString::fromStdString(app_localizations::lookupAppLocalizations(Locale{"en", "", ""})->text(key));
  }
  // An endpoint counts only in manual mode. With mode "none" the result is empty even if a host
  // and port are still stored.
  std::optional<Endpoint> httpProxy() {
    return proxyStore.mode() == "manual" ? proxyStore.endpoint(ProxySettings::Scheme::http) : std::nullopt;
  }
  // The configuration the worker handed its core last.
  std::string runningConfig() { return testkit::readFile(rig->dir() / "run" / "worker" / "core-config.json"); }
  // The file is read afresh at each call. The id is matched together with the marks around it, so
  // "jp-tyo-1" is not found in an entry for "jp-tyo-10".
  bool carries(const std::string& nodeId) { return runningConfig().find("p~" + nodeId + "@") != std::string::npos; }
  // The pause lets animations come to rest; a frame grabbed earlier could show a colour or knob
  // position between two states and fail the pixel checks.
  QImage settled(int ms = 450) {
    QTest::qWait(ms);
    return scene->grab();
  }

  NodeTelemetry telemetry{Clock::system()};
  GnomeProxySettings proxyStore;
  std::unique_ptr<testkit::TunnelWorkerRig> rig;
  // Declared ahead of backend and tls, which are made from it: members are destroyed in reverse
  // order, so it outlives both.
  std::unique_ptr<testkit::TlsFixture> ca;
  std::unique_ptr<FakeBackend> backend;
  std::unique_ptr<asio::ssl::context> tls;
  std::vector<VpnNode> nodes;
  std::string subscriptionStatus = "ACTIVE";
  Json device = Json{{"allowed", true}, {"deviceLimit", 3}};
};

// Nothing is clicked here: signing in and opening the window must be enough to bring the tunnel
// up.
TEST_F(HomeScreenUiTest, ASignedInStartConnectsByItselfInProxyMode) {
  start();
  ASSERT_TRUE(connected());
  // The stand-in worker runs the tunnel in system-proxy mode: the chip says so.
  ASSERT_TRUE(waitFor([&] { return textOf("chipText") == english("compatMode"); }));
  EXPECT_EQ(model().chipLook(), HomeScreenModel::ChipLook::CompatMode);
  EXPECT_TRUE(carries("de-fra-1"));
  EXPECT_EQ(httpProxy(), kOurProxy);
  // The icon is changed on the engine's loop and may follow the status by a moment, so it is
  // awaited there and printed from there on failure.
  EXPECT_TRUE(eventually(*engine, [&] { return native->tray.icon == TrayManager::kIconConnected; }))
      << onLoop(*engine, [&] { return native->tray.icon; });
  // Exactly one core process shows that the automatic start ran once and left no second core
  // behind.
  EXPECT_EQ(rig->corePids().size(), 1u);
  const QImage on = settled();
  // The toggle's track: cyan at its left, the knob on the right.
  EXPECT_NEAR(on.pixelColor(40 + 61 + 14, 40 + 74 + 28).blue(), 0xE6, 16);
  // Red is what tells on from off. The off colour #FFE4E6 has the same blue, 0xE6, but its red is
  // 0xFF, far outside the 20 to 52 accepted here around 0x24.
  EXPECT_NEAR(on.pixelColor(40 + 61 + 14, 40 + 74 + 28).red(), 0x24, 16);
  // The main state, pictured in all ten.
  picture("en", "home-on", {.pictures = testkit::screenshot_writer::Pictures::allLanguages});
  // Each language is switched in the running program. The setting takes "zh-TW" with a hyphen,
  // while the lookup and the picture's folder use the underscore form, hence the special case
  // below.
  for (const char* language : {"th", "zh_TW", "de", "fr", "ru"}) {
    awaitOnLoop(*engine, [this, language] {
      return engine->state().locale()->setLocale(language == std::string("zh_TW") ? "zh-TW" : language);
    });
    const QString chip =
        QString::fromStdString(app_localizations::lookupAppLocalizations(locale::parse(language))->text("compatMode"));
    // The switch travels from the engine's loop to the scene, so the picture has to wait until the
    // chip shows the new language's text.
    ASSERT_TRUE(waitFor([&] { return textOf("chipText") == chip; })) << language;
    settled();
    testkit::screenshot_writer::save(*scene, language, "home-on", {.walk = false});
  }
  // Checked last so that it also covers warnings raised while the languages were being switched.
  EXPECT_TRUE(scene->warnings().isEmpty()) << scene->warnings().join("\n").toStdString();
}

TEST_F(HomeScreenUiTest, RealTrafficThroughTheCoreShowsInTheCard) {
  testkit::NginxFixture nginx({testkit::NginxFixture::Server{}});
  // The file must be 3 MiB of real content: the fetch loop below compares the received size with
  // this number.
  testkit::writeFile(std::filesystem::path(nginx.files()) / "blob.bin", std::string(3 * 1024 * 1024, 'x'));
  nginx.start();
  start();
  ASSERT_TRUE(connected());
  // Fetch the file through the core's proxy, again and again, until the
  // card shows a download rate.
  std::atomic<bool> stop{false};
  std::atomic<int> fetched{0};
  std::thread browser([&] {
    while (!stop) {
      // A refused or broken connection throws and is swallowed; the loop simply tries again after
      // 200 ms.
      try {
        asio::io_context io;
        asio::ip::tcp::socket s(io);
        s.connect({asio::ip::make_address("127.0.0.1"), 39302});
        // A proxy is addressed with the full URL in the request line. "Connection: close" makes
        // the end of the reply the end of the stream, which is what ends the read below.
        const std::string request = "GET http://127.0.0.1:" + std::to_string(nginx.port()) +
                                    "/files/blob.bin HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        asio::write(s, asio::buffer(request));
        std::string out;
        boost::system::error_code ec;
        // Reading to the end of the stream reports end-of-file through ec instead of throwing. The
        // code isn't looked at; the size decides.
        asio::read(s, asio::dynamic_buffer(out), ec);
        // The reply's headers come on top of the 3145728 bytes of the file, so a complete fetch is
        // strictly larger and a body cut short is normally not counted.
        if (out.size() > 3 * 1024 * 1024) ++fetched;
      } catch (const std::exception&) {
      }
      std::this_thread::sleep_for(200ms);
    }
  });
  // Both results are kept in variables and asserted after the thread has ended. An ASSERT here
  // could return while the thread is still joinable, and destroying such a std::thread terminates
  // the process.
  const bool shown = waitFor([&] { return model().downloadUnit() == QStringLiteral("MB/s"); });
  const bool charted = waitFor([&] {
    const auto& history = model().snapshot().traffic->history;
    return std::count_if(history.begin(), history.end(), [](double v) { return v > 0; }) >= 3;
  });
  stop = true;
  browser.join();
  // Checked first, so that a failure to fetch anything is told apart from a card that doesn't show
  // the traffic.
  ASSERT_GT(fetched.load(), 0);
  ASSERT_TRUE(shown);
  ASSERT_TRUE(charted);
  EXPECT_NE(textOf("downloadNumber"), QStringLiteral("0.0"));
  settled(100);
  testkit::screenshot_writer::save(*scene, "en", "home-traffic");
}

TEST_F(HomeScreenUiTest, TheDropdownMovesTheTunnelAndTheMenuChangesTheProtocol) {
  start();
  ASSERT_TRUE(connected());
  ASSERT_TRUE(carries("de-fra-1"));
  // The dropdown lists the three nodes; a tap on Tokyo moves the tunnel.
  scene->click(QStringLiteral("selectorArea"));
  ASSERT_TRUE(waitFor([&] { return scene->shows("nodeDropdown"); }));
  ASSERT_TRUE(waitFor([&] { return scene->has("nodeRow_jp-tyo-1"); }));
  scene->click(QStringLiteral("nodeRow_jp-tyo-1"));
  EXPECT_TRUE(waitFor([&] { return !scene->shows("nodeDropdown"); }));
  // Both conditions belong in one wait: the status alone could still be that of the Frankfurt
  // connection, and the new configuration alone doesn't mean the tunnel is up again.
  ASSERT_TRUE(waitFor([&] { return carries("jp-tyo-1") && model().status() == HomeScreenModel::Status::Connected; }));
  EXPECT_TRUE(waitFor([&] { return model().nodeName() == QStringLiteral("Tokyo 1"); }));
  EXPECT_EQ(harness.settings.lastNodeId(), std::optional<std::string>("jp-tyo-1"));

  // The menu: VLESS is stored and logged, and the tunnel reconnects.
  scene->click(QStringLiteral("chipArea"));
  ASSERT_TRUE(waitFor([&] { return scene->shows("protocolMenu"); }));
  // Taken before the click, because the status reads Connected both before and after the change; a
  // different set of processes is what proves the reconnect.
  const auto pids = rig->corePids();
  scene->click(QStringLiteral("menuEntry_vless"));
  EXPECT_TRUE(waitFor([&] { return !scene->shows("protocolMenu"); }));
  ASSERT_TRUE(eventually(*engine, [&] { return harness.settings.protocolPreference() == "vless"; }));
  // The list also differs while it is empty between two cores, so the status has to hold in the
  // same check.
  EXPECT_TRUE(waitFor([&] { return rig->corePids() != pids && model().status() == HomeScreenModel::Status::Connected; }));
  EXPECT_NE(testkit::readFile(dir / "log" / "ui.log").find("protocol: preference \u2192 vless"), std::string::npos);
}

TEST_F(HomeScreenUiTest, TheToggleSwitchesOffAndPutsTheUsersProxyBack) {
  start();
  ASSERT_TRUE(connected());
  // Without this, the empty proxy expected after the tap would prove nothing, as SetUp also begins
  // without one.
  ASSERT_EQ(httpProxy(), kOurProxy);
  scene->click(QStringLiteral("toggleArea"));
  ASSERT_TRUE(waitFor([&] { return model().status() == HomeScreenModel::Status::Disconnected; }));
  // The mode before the tunnel was "none", so putting it back makes httpProxy() empty again.
  EXPECT_TRUE(waitFor([&] { return !httpProxy().has_value(); }));
  EXPECT_TRUE(eventually(*engine, [&] { return native->tray.icon == TrayManager::kIconDisconnected; }));
  EXPECT_TRUE(waitFor([&] { return rig->corePids().empty(); }));
  EXPECT_EQ(textOf("chipText"), english("protocolAuto"));
  const QImage off = settled();
  // The sample lies at x = 40 + 61 + 128 = 229, towards the other end from the 115 used for the on
  // state, because the knob has moved to the left and would cover that point.
  EXPECT_EQ(off.pixelColor(40 + 61 + 128, 40 + 74 + 28), QColor("#FFE4E6"));
  // The main state, pictured in all ten.
  picture("en", "home-off", {.pictures = testkit::screenshot_writer::Pictures::allLanguages});
  // And on again by a tap.
  scene->click(QStringLiteral("toggleArea"));
  EXPECT_TRUE(connected());
}

TEST_F(HomeScreenUiTest, TheHeadersButtons) {
  start();
  // Settings: the hub pushed over home, whose back button returns.
  scene->click(QStringLiteral("settingsButton"));
  ASSERT_TRUE(waitFor([&] { return scene->shows("settingsScreen"); }));
  EXPECT_EQ(scene->item(QStringLiteral("headerTitle")).property("text").toString(), english("settings"));
  // A depth of 2 shows that home is still beneath the settings; had it been replaced, the depth
  // would be 1 and there would be nothing to go back to.
  EXPECT_EQ(scene->item(QStringLiteral("pages")).property("depth").toInt(), 2);
  scene->click(QStringLiteral("backButton"));
  ASSERT_TRUE(waitFor([&] { return !scene->shows("settingsScreen") && scene->shows("homeScreen"); }));
  // Close: the window is asked to close (the program's window manager turns
  // that into hiding it; this one closes).
  scene->click(QStringLiteral("closeButton"));
  EXPECT_TRUE(waitFor([&] { return !scene->window().isVisible(); }, 5s));
}

TEST_F(HomeScreenUiTest, AHeldStartShowsConnectingAndATapSwitchesOff) {
  // Declared before the worker that runs it, so the worker is destroyed first.
  testkit::GatedWorkerScript script;
  script.onStatus(testkit::GatedWorkerScript::Answer{Json{{"running", false}}, false});
  // The last value holds the answer back. It isn't released while the test looks at the screen, so
  // the program stays in Connecting for as long as needed.
  script.onAnyStart(testkit::GatedWorkerScript::Answer{Json{{"ok", true}, {"mode", "system-proxy"}}, true});
  testkit::ScriptedWorker worker(dir.file("worker.sock"), script.script());
  start(false);
  ASSERT_TRUE(waitFor([&] { return model().status() == HomeScreenModel::Status::Connecting; }));
  ASSERT_TRUE(waitFor([&] { return scene->shows("toggleSpinner"); }));
  const QImage connecting = settled();
  // The track already has the on colour while the start is pending; the spinner is what sets the
  // two states apart.
  EXPECT_NEAR(connecting.pixelColor(40 + 61 + 14, 40 + 74 + 28).red(), 0x24, 16);
  testkit::screenshot_writer::save(*scene, "en", "home-connecting");
  scene->click(QStringLiteral("toggleArea"));
  // Switching off must not wait for the start's answer, which is still held at this point.
  EXPECT_TRUE(waitFor([&] { return model().status() == HomeScreenModel::Status::Disconnected; }));
  EXPECT_FALSE(scene->shows("toggleSpinner"));
  // Lets go of the held start before the worker and the script are destroyed at the end of the
  // test.
  script.shutdown();
}

TEST_F(HomeScreenUiTest, AnExpiredAccountsCardRenewsThroughTheHandOffAndComesBackFromTheFooter) {
  subscriptionStatus = "EXPIRED";
  testkit::ScriptedWorker worker(dir.file("worker.sock"), testkit::ScriptedWorker::replyWith({{"running", false}}));
  start(false);
  ASSERT_TRUE(waitFor([&] { return scene->shows("blockOverlay"); }));
  EXPECT_EQ(textOf("remainingText"), english("expired"));
  // The automatic connection is in force in this start too, so the status shows that the expired
  // subscription held it back.
  EXPECT_EQ(model().status(), HomeScreenModel::Status::Disconnected);
  scene->click(QStringLiteral("renewButton"));
  // In a query a bare plus can be read as a space, so "sso+1/2" has to arrive as "sso%2B1/2"; the
  // slash may stay as it is.
  const std::string handOff = std::string(build_settings::siteUrl) + "/sso?token=sso%2B1/2&redirect=/pricing";
  // Comparing the whole list also proves that the tap opened one address and not several.
  EXPECT_TRUE(eventually(*engine, [&] { return native->urls.urls == std::vector<std::string>{handOff}; }));
  // The card stays until its later button closes it.
  EXPECT_TRUE(scene->shows("blockOverlay"));
  scene->click(QStringLiteral("laterButton"));
  ASSERT_TRUE(waitFor([&] { return !scene->shows("blockOverlay"); }));
  // The red remaining time brings it back.
  scene->click(QStringLiteral("remainingArea"));
  EXPECT_TRUE(waitFor([&] { return scene->shows("blockOverlay"); }));
  // A tap on the toggle starts nothing and shows the card again.
  scene->click(QStringLiteral("laterButton"));
  ASSERT_TRUE(waitFor([&] { return !scene->shows("blockOverlay"); }));
  scene->click(QStringLiteral("toggleArea"));
  EXPECT_TRUE(waitFor([&] { return scene->shows("blockOverlay"); }));
  EXPECT_EQ(model().status(), HomeScreenModel::Status::Disconnected);
}

TEST_F(HomeScreenUiTest, ADeviceOverTheLimitShowsItsCardUntilUnderstood) {
  device = Json{{"allowed", false}, {"deviceLimit", 2}};
  testkit::ScriptedWorker worker(dir.file("worker.sock"), testkit::ScriptedWorker::replyWith({{"running", false}}));
  start(false);
  ASSERT_TRUE(waitFor([&] { return scene->shows("deviceLimitOverlay"); }));
  // The text is built for a limit of 2, so the number must come from the backend's answer. A limit
  // of 0, or none, leads to a different message, as the device check table in
  // home_startup_itest.cpp shows.
  const QString expected =
      QString::fromStdString(app_localizations::lookupAppLocalizations(Locale{"en", "", ""})
                                 ->formatNamed("deviceLimitExceededN", {{"limit", std::int64_t{2}}}));
  EXPECT_EQ(scene->item(QStringLiteral("deviceLimitCard")).property("message").toString(), expected);
  scene->click(QStringLiteral("understoodButton"));
  EXPECT_TRUE(waitFor([&] { return !scene->shows("deviceLimitOverlay"); }));
}

TEST_F(HomeScreenUiTest, TheUpdateDialogIsPutOffByNotNow) {
  // The policy is shared by the whole process, so it is reset before the start and again at the
  // end; otherwise an answer given in one test could affect the next.
  UpdatePromptPolicy::restoreDefaults();
  backend->route("GET", "/version", [](const FakeBackend::Request&, const FakeBackend::Params&) {
    return FakeBackend::envelope(200, "ok", Json{{"version", "9.9.9"}, {"downloadUrl", "https://dl.test/app"}});
  });
  testkit::ScriptedWorker worker(dir.file("worker.sock"), testkit::ScriptedWorker::replyWith({{"running", false}}));
  start(false);
  // The offer appears over the home screen.
  ASSERT_TRUE(waitFor([&] { return scene->shows("updateCard"); }));
  // The answer above has no forceUpdate field, and its absence has to count as an optional update:
  // the button is there and the badge is not.
  EXPECT_TRUE(scene->shows(QStringLiteral("notNowButton")));
  EXPECT_FALSE(scene->shows(QStringLiteral("requiredBadge")));
  // Not now removes it, and the policy records the version.
  scene->click(QStringLiteral("notNowButton"));
  EXPECT_TRUE(waitFor([&] { return !scene->shows("updateCard"); }));
  // Storing the version may finish after the card has gone, so it is awaited separately.
  EXPECT_TRUE(waitFor([&] {
    return preferences_facility::instance()->getString(UpdatePromptPolicy::ignoredVersionKey) == "9.9.9";
  }));
  UpdatePromptPolicy::restoreDefaults();
}

TEST_F(HomeScreenUiTest, AForcedUpdateHasNoNotNow) {
  UpdatePromptPolicy::restoreDefaults();
  // Routed before start(), because the version is asked for during start-up.
  backend->route("GET", "/version", [](const FakeBackend::Request&, const FakeBackend::Params&) {
    return FakeBackend::envelope(200, "ok",
                                 Json{{"version", "9.9.9"}, {"forceUpdate", true}, {"downloadUrl", "https://dl.test/app"}});
  });
  testkit::ScriptedWorker worker(dir.file("worker.sock"), testkit::ScriptedWorker::replyWith({{"running", false}}));
  start(false);
  ASSERT_TRUE(waitFor([&] { return scene->shows("updateCard"); }));
  EXPECT_FALSE(scene->shows(QStringLiteral("notNowButton")));
  EXPECT_TRUE(scene->shows(QStringLiteral("requiredBadge")));
  // With no second button beside it, the update button has to fill the entire row.
  EXPECT_EQ(scene->item(QStringLiteral("updateNowButton")).width(), scene->item(QStringLiteral("updateButtons")).width());
  UpdatePromptPolicy::restoreDefaults();
}

}  // namespace
}  // namespace home_screen_uitest
}  // namespace talpex
