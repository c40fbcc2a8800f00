#pragma once
// The shell's state over real parts: the state container of a StateFixture
// (the real backend client against FakeBackend, on the virtual clock), the
// tunnel bridge and the VPN providers over a worker socket in the fixture's
// folder (absent unless the test serves it), the desktop proxy on GSettings'
// memory backend, and the native services as in-memory fakes. Navigation
// requests, log lines, debug lines and exits are recorded.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/core/runtime/seeded_random.h"
#include "app/core/utils/ui_log.h"
#include "app/ui/shell/my_app_state.h"
#include "testing/fake_native_services.h"
#include "testing/loop_pump.h"
#include "testing/scripted_worker.h"
#include "testing/state_fixture.h"
#include "testing/xray_core_harness.h"

namespace talpex::shelltest {

class NoMonitor final : public HealthMonitor {
 public:
  void start() override {}
  void stop() override {}
};

class ShellFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ::setenv("GSETTINGS_BACKEND", "memory", 1); }

  void SetUp() override {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + sf.dir().file("no_bus")).c_str(), 1);
    navigator.attach([](std::function<void()> job) { job(); },
                     [this](const Navigation& n) { navigations.push_back(n); });
    sf.backend().route("GET", "/me", [](const testkit::FakeBackend::Request&, const testkit::FakeBackend::Params&) {
      return testkit::FakeBackend::envelope(
          200, "ok", Json{{"id", "7"}, {"uuid", "u-7"}, {"username", "ann"}, {"email", "a@b.c"}});
    });
  }

  // A worker that answers every command (a stop at once, a status "not running").
  void serveWorker() {
    worker =
        std::make_unique<testkit::ScriptedWorker>(socket, testkit::ScriptedWorker::replyWith({{"running", false}}));
  }

  void TearDown() override {
    if (shell) shell->dispose();
    if (vpn) vpn->dispose();
    sf.settle();
    worker.reset();
  }

  // The tunnel parts over `settings` (the fixture's own by default).
  void makeVpn(SettingsService* settings = nullptr) {
    VpnService::Collaborators c;
    c.core = harness.core.get();
    c.pipe = std::make_shared<const NamedPipeClient>(socket);
    c.services =
        std::make_shared<const WindowsServiceManager>(WindowsServiceManager::Options{.programDir = sf.dir().path(),
                                                                                     .socketPath = socket,
                                                                                     .limit = std::chrono::seconds(2),
                                                                                     .notifyParent = sf.dir().path()});
    c.proxy = std::make_shared<WindowsSystemProxy>(
        Clock::system(),
        WindowsSystemProxy::Options{
            .settings = {}, .snapshotFile = sf.dir() / "proxy.json", .console = [](std::string_view) {}});
    c.telemetry = &telemetry;
    c.clock = &sf.clock();
    c.console = [this](std::string_view line) { console.emplace_back(line); };
    service = std::make_unique<VpnService>(std::move(c));

    VpnProviders::Options o;
    o.executor = sf.io().get_executor();
    o.clock = &sf.clock();
    o.random = std::make_shared<SeededRandom>(3);
    o.console = [this](const std::string& line) { console.push_back(line); };
    o.log = [this](std::string_view line) { logged.emplace_back(line); };
    o.apiClient = sf.container().apiClient();
    o.service = service.get();
    o.settings = settings ? settings : &sf.settings();
    o.core = harness.core.get();
    o.telemetry = &telemetry;
    o.monitors = [](HealthMonitorSetup) -> std::shared_ptr<HealthMonitor> { return std::make_shared<NoMonitor>(); };
    o.packageInfo = [] { return NodeTelemetryReporter::PackageInfo{"1.4.2", "7"}; };
    o.startAllowed = [this] { return sf.container().subscription()->allowsStart(sf.clock().wallNow()); };
    vpn = std::make_unique<VpnProviders>(std::move(o));
  }

  // The screens' parts over the fixture's own: its container, tunnel parts,
  // navigator and URL launcher, lines and log recorded.
  ScreenParts screenParts() {
    if (!vpn) makeVpn();
    ScreenParts p;
    p.executor = sf.io().get_executor();
    p.clock = &sf.clock();
    p.console = [this](const std::string& line) { console.push_back(line); };
    p.log = [this](std::string_view line) { logged.emplace_back(line); };
    p.state = &sf.container();
    p.vpn = vpn.get();
    p.service = service.get();
    p.settings = &sf.settings();
    p.navigator = &navigator;
    p.urls = &native.urls;
    p.siteUrl = "https://site.test";
    return p;
  }

  ShellParts parts() {
    ShellParts p;
    static_cast<ScreenParts&>(p) = screenParts();
    p.native = &native.services;
    p.worker = &service->pipe();
    p.proxy = &service->proxy();
    DirectDomainsService::Options domains;
    domains.executor = sf.io().get_executor();
    domains.clock = &sf.clock();
    domains.console = [](const std::string&) {};
    p.directDomains = DirectDomainsService::create(std::move(domains));
    p.exit = [this](int code) { exits.push_back(code); };
    return p;
  }

  // The shell, started; its tray is built once the loop has run.
  MyAppState& startShell(ShellParts p) {
    shell = MyAppState::create(std::move(p));
    shell->initState();
    sf.settle();
    return *shell;
  }
  MyAppState& startShell() { return startShell(parts()); }

  // Signed in from a stored token, as the gate leaves it.
  void signIn() {
    sf.storeToken(sf.issueToken("user-1", std::chrono::hours(24 * 30)));
    ASSERT_TRUE(sf.run(sf.container().auth()->restoreSession()));
  }
  bool signedIn() { return sf.container().auth()->state().get().isAuthenticated(); }
  int profileRequests() { return sf.backend().count("GET", "/me"); }
  bool wasLogged(const std::string& line) const {
    return std::find(logged.begin(), logged.end(), line) != logged.end();
  }
  bool wasSaid(const std::string& line) const {
    return std::find(console.begin(), console.end(), line) != console.end();
  }

  testkit::StateFixture sf;
  coretest::XrayCoreHarness harness{sf.clock(), sf.settings()};
  NodeTelemetry telemetry{sf.clock()};
  std::string socket = sf.dir().file("worker.sock");
  std::unique_ptr<testkit::ScriptedWorker> worker;
  std::unique_ptr<VpnService> service;
  std::unique_ptr<VpnProviders> vpn;
  testkit::FakeNativeServices native{sf.io().get_executor()};
  RootNavigator navigator;
  std::vector<Navigation> navigations;
  std::vector<std::string> logged;
  std::vector<std::string> console;
  std::vector<int> exits;
  std::shared_ptr<MyAppState> shell;
};

}  // namespace talpex::shelltest
