// The demo's backend answers what the engine asks of it: the product's own
// Engine (its backend client over the build settings, its settings,
// credentials and log in the demo's home, the demo authority through
// SSL_CERT_FILE) runs in the demo's namespaces beside the demo backend, as
// the desktop program does inside talpex-demo, and goes the road of a new
// user's first minutes: the network reads online, version and
// announcements, sign-in with the demo account, device check, subscription,
// nodes and their pings.
//
// One test per process: the engine's process-wide stores take the demo
// home's folders at their first use.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/core/api/trusted_roots.h"
#include "app/core/utils/settings_service.h"
#include "app/features/auth/data/device_repository.h"
#include "app/features/update/data/update_service.h"
#include "app/features/vpn/health/net_reachability.h"
#include "app/features/vpn/health/node_latency.h"
#include "app/ui/shell/engine.h"
#include "testing/demo/demo_backend.h"
#include "testing/demo/demo_home.h"
#include "testing/demo/demo_isolation.h"
#include "testing/scoped_environment.h"
#include "testing/task_outcome.h"

namespace talpex {
namespace demo_backend_itest {
namespace {

using namespace std::chrono_literals;

Task<bool> finished(Task<void> task) {
  co_await std::move(task);
  co_return true;
}

// Every debug line of the engine, for the failure messages.
class Console {
 public:
  DebugConsole sink() {
    return [this](const std::string& line) {
      std::lock_guard lock(_mutex);
      _lines += line + "\n";
    };
  }
  std::string text() const {
    std::lock_guard lock(_mutex);
    return _lines;
  }

 private:
  mutable std::mutex _mutex;
  std::string _lines;
};

class DemoBackendForTheEngine : public ::testing::Test {
 protected:
  DemoBackendForTheEngine() {
    demo::demo_isolation::enter();
    home = std::make_unique<demo::DemoHome>();
    demo::demo_isolation::furnish(*home);
    for (const auto& [name, value] : home->environment()) environment.set(name, value);
    backend = std::make_unique<demo::DemoBackend>(home->ca(), demo::DemoBackend::builtInData());
    Engine::Options o;
    o.console = console.sink();
    engine = std::make_unique<Engine>(std::move(o));
    engine->start();
  }
  ~DemoBackendForTheEngine() override {
    engine->stop();
    engine.reset();
    backend.reset();
  }

  // Runs `f` on the engine loop and waits for its result.
  template <typename F>
  auto onLoop(F f) {
    std::packaged_task<decltype(f())()> job(std::move(f));
    auto result = job.get_future();
    EXPECT_TRUE(engine->post([&job] { job(); }));
    return result.get();
  }
  // Starts the task `make` gives on the engine loop and waits (real time)
  // until it ended; its outcome.
  template <typename Make>
  auto run(Make make) {
    auto outcome = onLoop([&] { return testkit::launch(engine->executor(), make()); });
    EXPECT_TRUE(eventually([&] { return outcome->done; })) << console.text();
    return onLoop([&] { return *outcome; });
  }
  // Asks `done` on the loop until it holds, at most 30 s; whether it did.
  bool eventually(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end) {
      if (onLoop(done)) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  std::unique_ptr<demo::DemoHome> home;
  testkit::ScopedEnvironment environment;
  std::unique_ptr<demo::DemoBackend> backend;
  Console console;
  std::unique_ptr<Engine> engine;
};

TEST_F(DemoBackendForTheEngine, ANewUserSignsInWithTheDemoAccountAndFindsTheAccountReady) {
  // The program's first steps: the shipped roots beside the demo authority, the settings.
  run([&] { return finished(TrustedRoots::install(console.sink())); });
  const auto settings = run([&] { return finished(engine->settings().init()); });
  ASSERT_TRUE(settings.done && !settings.error) << settings.errorText();
  // The network reads online: the demo addresses on lo count as an outside
  // interface, and the HTTP checks' addresses answer.
  for (const bool thorough : {false, true}) {
    const auto online = run([&] { return NetReachability::isOnline(thorough); });
    EXPECT_EQ(online.value, std::optional<bool>(true)) << (thorough ? "thorough" : "quick") << " check";
  }
  // The edge layer's own start (the client runs it two seconds after it is
  // made): the remote edge list, the channels' health race. Whatever it
  // finds, the requests below still go through.
  run([&] { return finished(engine->state().apiClient()->upkeep()->initialize()); });

  // Before sign-in: the version is current, there is no announcement.
  const auto update = run([&] {
    return spawn::invoke([this]() -> Task<UpdateCheckResult> {
      auto service = UpdateService::forApiClient(engine->state().apiClient(), engine->state().effectiveLocale().get());
      auto check = service->checkUpdate();
      co_return co_await std::move(check);
    });
  });
  ASSERT_TRUE(update.value) << update.errorText();
  EXPECT_EQ(update.value->status, UpdateCheckStatus::upToDate)
      << (update.value->error ? errors::describe(update.value->error) : "") << "\n"
      << console.text();
  ASSERT_TRUE(eventually([&] { return !engine->state().announcements()->state().get().isLoading(); }));
  onLoop([&] {
    const auto& announcements = engine->state().announcements()->state().get();
    ASSERT_TRUE(announcements.hasData()) << announcements.errorText() << "\n" << console.text();
    EXPECT_TRUE(announcements.value().empty());
  });

  // Sign-in with the account the demo prints; the profile comes with it.
  const auto& account = backend->account();
  const auto login = run([&] { return finished(engine->state().auth()->login(account.email, account.password)); });
  ASSERT_TRUE(login.done && !login.error) << login.errorText() << "\n" << console.text();
  onLoop([&] {
    const auto& auth = engine->state().auth()->state().get();
    EXPECT_TRUE(auth.isAuthenticated());
    ASSERT_TRUE(auth.profile().has_value()) << console.text();
    EXPECT_EQ(auth.profile()->email, account.email);
  });

  // The device is allowed.
  const auto device = run([&] {
    return spawn::invoke([this]() -> Task<CheckDeviceResponse> {
      DeviceRepository repository(engine->state().apiClient());
      auto check = repository.checkDevice();
      co_return co_await std::move(check);
    });
  });
  ASSERT_TRUE(device.value) << device.errorText() << "\n" << console.text();
  EXPECT_TRUE(device.value->allowed);

  // An active subscription with a month left.
  const auto subscription = run([&] { return engine->state().subscription()->loadSubscription(); });
  ASSERT_TRUE(subscription.value && subscription.value->has_value()) << console.text();
  const Subscription& plan = **subscription.value;
  const WallTime now = Clock::system().wallNow();
  EXPECT_TRUE(plan.isActive(now)) << plan.status;
  EXPECT_FALSE(plan.isConnectionBlocked(now));
  ASSERT_TRUE(plan.expireAt.has_value());
  EXPECT_GT(plan.expireAt->time, now + std::chrono::hours(24 * 29));
  EXPECT_LT(plan.expireAt->time, now + std::chrono::hours(24 * 31));

  // Three nodes of three countries, a current one, and every node's ping answers.
  run([&] { return finished(engine->vpn().vpn().loadNodes()); });
  ASSERT_TRUE(eventually([&] { return engine->vpn().vpn().state().nodeLatencies().size() == 3; })) << console.text();
  onLoop([&] {
    const VpnState& vpn = engine->vpn().vpn().state();
    EXPECT_FALSE(vpn.error().has_value()) << vpn.error().value_or("");
    ASSERT_EQ(vpn.nodes().size(), 3u);
    std::set<std::string> countries;
    for (const auto& node : vpn.nodes()) countries.insert(node.countryCode.value_or(""));
    EXPECT_EQ(countries, (std::set<std::string>{"DE", "JP", "US"}));
    EXPECT_TRUE(vpn.currentNode().has_value());
    // On loopback a dial takes under a millisecond, so a ping reads 0 ms.
    for (const auto& [id, latency] : vpn.nodeLatencies()) {
      EXPECT_NE(latency, node_latency::kFailed) << id << " did not answer its ping";
    }
  });
}

}  // namespace
}  // namespace demo_backend_itest
}  // namespace talpex
