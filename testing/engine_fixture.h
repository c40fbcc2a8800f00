#pragma once
// An Engine over collaborators of the test's own: the settings and the core
// of an XrayCoreHarness, a fixed identity and locale list, a worker socket
// that nobody serves, the desktop proxy's snapshot and the process-wide
// credential store and log in a temp folder. The test adds the backend
// client (offline, or the loopback one to a fake backend) and the GUI
// executor it needs.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "app/core/api/edge/shared_preferences_edge_ip_store.h"
#include "app/core/runtime/spawn.h"
#include "app/core/utils/credential_storage.h"
#include "app/core/utils/ui_log.h"
#include "app/platform/linux/linux_data_protection.h"
#include "app/ui/shell/engine.h"
#include "testing/fixed_system_locales.h"
#include "testing/state_fixture.h"
#include "testing/temp_dir.h"
#include "testing/xray_core_harness.h"

namespace talpex::enginetest {

class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    CredentialStorage::configure(dir / "credentials.sealed",
                                 std::make_shared<LinuxDataProtection>(dir / "keys" / "user.key"));
    UiLog::configure({dir / "log"}, Clock::system());
  }
  void TearDown() override {
    UiLog::restoreDefaults();
    CredentialStorage::restoreDefaults();
  }

  Engine::Options baseOptions() {
    Engine::Options o;
    o.console = [](const std::string&) {};
    o.settings = &harness.settings;
    o.core = harness.core.get();
    o.identity = &identity;
    o.systemLocales = &locales;
    o.preferences = [prefs = harness.prefs] { return prefs; };
    o.service.pipe = std::make_shared<const NamedPipeClient>(dir.file("worker.sock"));
    o.service.services = std::make_shared<const WindowsServiceManager>(
        WindowsServiceManager::Options{.programDir = dir.path(),
                                       .socketPath = dir.file("worker.sock"),
                                       .limit = std::chrono::seconds(2),
                                       .notifyParent = dir.path()});
    o.service.proxy = std::make_shared<WindowsSystemProxy>(
        Clock::system(), WindowsSystemProxy::Options{
                             .settings = {}, .snapshotFile = dir / "proxy.json", .console = [](std::string_view) {}});
    o.packageInfo = [] { return NodeTelemetryReporter::PackageInfo{"1.0.0", "1"}; };
    return o;
  }

  // The program's backend client, pointed at `baseUrl` (a FakeBackend's)
  // over the loopback channel with `tls`, which must outlive it; `version`
  // is the one it reports.
  std::function<std::shared_ptr<ApiClient>(Executor)> loopbackApiClient(std::string baseUrl, asio::ssl::context* tls,
                                                                         std::string version = "1.4.2") {
    return [this, baseUrl = std::move(baseUrl), tls, version = std::move(version)](Executor ex) {
      ApiClient::Options c;
      c.baseUrl = baseUrl;
      c.channels = {testkit::loopbackChannel()};
      c.store = std::make_shared<SharedPreferencesEdgeIpStore>(harness.prefs);
      c.tls = tls;
      c.identity = &identity;
      c.console = [](const std::string&) {};
      c.appVersionResolver = [version] { return std::optional<std::string>(version); };
      return ApiClient::create(std::move(ex), std::move(c));
    };
  }
  // A backend client whose dialler fails at once: nothing dials out.
  std::function<std::shared_ptr<ApiClient>(Executor)> offlineApiClient() {
    return [this](Executor ex) {
      ApiClient::Options c;
      c.baseUrl = "https://127.0.0.1:9";
      c.store = std::make_shared<SharedPreferencesEdgeIpStore>(harness.prefs);
      c.identity = &identity;
      c.console = [](const std::string&) {};
      c.dialer = [](std::string, std::uint16_t, std::string, bool, std::shared_ptr<EdgeConnectionManager::CancelToken>,
                    Duration) -> Task<std::unique_ptr<HttpStream>> {
        throw SocketError("no network in this test");
        co_return nullptr;
      };
      return ApiClient::create(std::move(ex), std::move(c));
    };
  }

  // Runs `f` on the engine loop and waits for its result.
  template <typename F>
  auto onLoop(Engine& engine, F f) {
    std::packaged_task<decltype(f())()> job(std::move(f));
    auto result = job.get_future();
    EXPECT_TRUE(engine.post([&job] { job(); }));
    return result.get();
  }
  // Runs the task `make()` gives on the engine loop to its end and gives its
  // result (rethrowing its failure).
  template <typename Make>
  auto awaitOnLoop(Engine& engine, Make make) {
    using T = typename decltype(make())::value_type;
    auto done = std::make_shared<std::promise<T>>();
    auto result = done->get_future();
    EXPECT_TRUE(engine.post([&engine, make, done] {
      spawn::start(engine.executor(), spawn::invoke([make, done]() -> Task<void> {
                     try {
                       if constexpr (std::is_void_v<T>) {
                         co_await make();
                         done->set_value();
                       } else {
                         done->set_value(co_await make());
                       }
                     } catch (...) {
                       done->set_exception(std::current_exception());
                     }
                   }));
    }));
    return result.get();
  }
  // Asks `done` on the loop until it holds, at most 10 s; whether it did.
  bool eventually(Engine& engine, const std::function<bool()>& done) {
    for (int i = 0; i < 1000; ++i) {
      if (onLoop(engine, done)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  testkit::TempDir dir{"talpex-engine"};
  coretest::XrayCoreHarness harness;
  DeviceInfoManager identity{{}};
  testkit::FixedSystemLocales locales{{"en_US"}};
};

}  // namespace talpex::enginetest
