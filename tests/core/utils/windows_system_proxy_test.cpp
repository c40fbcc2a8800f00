/*
 * Drives WindowsSystemProxy against GSettings held in memory and checks three outputs: the proxy
 * settings, the JSON snapshot and the log. A test first sets up the user's settings through its
 * own store, then runs enable() and disableIfOurs() and compares what came back. The proxy reaches
 * the same settings through GatedSettings, whose gate can block reads to imitate a hung store.
 * Timeouts are tested on a virtual clock, while the blocked work sits on a real worker thread. The
 * last test runs in a forked child because it needs a process that has not loaded any schemas.
 */
#include "app/core/utils/windows_system_proxy.h"

#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "app/core/runtime/json_read.h"
#include "app/core/runtime/spawn.h"
#include "app/core/utils/ui_log.h"
#include "app/platform/linux/gnome_proxy_settings.h"
#include "testing/loop_pump.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"
#include "testing/virtual_clock.h"

namespace talpex {
namespace windows_system_proxy_test {
namespace {

using namespace std::chrono_literals;
using Scheme = ProxySettings::Scheme;
using Endpoint = ProxySettings::Endpoint;
using Hosts = std::vector<std::string>;

// The real GSettings store with a gate: while closed, the first read blocks
// (a store that hangs).
class GatedSettings final : public ProxySettings {
 public:
  // `closed` is guarded by `lock` once a worker may be waiting. The gate is shared between the
  // test and the settings object, so it outlives whichever of them goes first.
  struct Gate {
    std::mutex lock;
    std::condition_variable opened;
    bool closed = false;
    void wait() {
      std::unique_lock l(lock);
      // The predicate covers spurious wake-ups and also a gate opened before the wait began, which
      // then passes straight through.
      opened.wait(l, [&] { return !closed; });
    }
    void open() {
      std::lock_guard g(lock);
      closed = false;
      opened.notify_all();
    }
  };
  explicit GatedSettings(std::shared_ptr<Gate> gate) : _gate(std::move(gate)) {}
  std::string mode() override {
    // Blocking in the reads is enough to hang an operation at its start, before it has written
    // anything.
    _gate->wait();
    return _real.mode();
  }
  std::optional<Endpoint> endpoint(Scheme s) override {
    _gate->wait();
    return _real.endpoint(s);
  }
  Hosts ignoreHosts() override { return _real.ignoreHosts(); }
  void setMode(const std::string& m) override { _real.setMode(m); }
  void setEndpoint(Scheme s, const std::optional<Endpoint>& e) override { _real.setEndpoint(s, e); }
  void setIgnoreHosts(const std::optional<Hosts>& h) override { _real.setIgnoreHosts(h); }
  void sync() override { _real.sync(); }

 private:
  std::shared_ptr<Gate> _gate;
  GnomeProxySettings _real;
};

class SystemProxyTest : public ::testing::Test {
 protected:
  // Keeps the tests away from the desktop's real settings. It has to be set before the first
  // GSettings object exists, because GIO picks its default backend once per process.
  static void SetUpTestSuite() { ::setenv("GSETTINGS_BACKEND", "memory", 1); }
  void SetUp() override { UiLog::configure({dir / "log"}, Clock::system()); }
  void TearDown() override { UiLog::restoreDefaults(); }

  // The path is handed over here, so a test that wants another snapshotPath must assign it before
  // calling proxy(). The gate is captured by value, but the console callback captures `this` and
  // needs the fixture alive.
  WindowsSystemProxy proxy(Clock& clock = Clock::system()) {
    return WindowsSystemProxy(clock, {.settings = [gate = gate] { return std::make_unique<GatedSettings>(gate); },
                                      .snapshotFile = snapshotPath,
                                      .console = [this](std::string_view l) { console.emplace_back(l); }});
  }
  // Plays the user's part: the values go in through `store`, not through the class under test, so
  // no snapshot results from this call.
  void userHas(const std::string& mode, std::optional<Endpoint> http, std::optional<Endpoint> https,
               std::optional<Hosts> ignore) {
    store.setEndpoint(Scheme::http, http);
    store.setEndpoint(Scheme::https, https);
    store.setIgnoreHosts(ignore);
    store.setMode(mode);
    store.sync();
  }
  std::string log() const { return testkit::readFile(dir / "log" / "ui.log"); }
  Json snapshot() const { return json_read::parse(testkit::readFile(snapshotPath)); }

  testkit::TempDir dir{"talpex-proxy"};
  std::filesystem::path snapshotPath = dir / "config" / "system-proxy.json";
  std::shared_ptr<GatedSettings::Gate> gate = std::make_shared<GatedSettings::Gate>();
  GnomeProxySettings store;
  std::vector<std::string> console;
  const Endpoint ours{"127.0.0.1", 39302};
  const Hosts defaultIgnore{"localhost", "127.0.0.0/8", "::1"};
};

TEST_F(SystemProxyTest, NoProxyConfiguredIsKeptAndRestored) {
  auto p = proxy();
  // The test sets nothing up itself, so it depends on a store that still holds its defaults.
  ASSERT_EQ(store.mode(), "none");
  testkit::runTask(p.enable());
  // An absent server is saved as an empty string and comes back as no endpoint at all after the
  // restore below.
  EXPECT_EQ(snapshot(), Json({{"PrevMode", "none"},
                              {"PrevHttp", ""},
                              {"PrevHttps", ""},
                              {"PrevIgnoreHosts", defaultIgnore},
                              {"ProxySetByTalpex", true}}));
  EXPECT_EQ(store.mode(), "manual");
  EXPECT_EQ(store.endpoint(Scheme::http), ours);
  EXPECT_EQ(store.endpoint(Scheme::https), ours);
  EXPECT_EQ(store.ignoreHosts(), WindowsSystemProxy::bypassList());
  EXPECT_TRUE(testkit::runTask(p.isOurs()));
  EXPECT_NE(log().find("] sysproxy: enable \u2192 applied (127.0.0.1:39302) ("), std::string::npos) << log();

  testkit::runTask(p.enable());  // all four already ours
  testkit::runTask(p.disableIfOurs());
  EXPECT_EQ(store.mode(), "none");
  EXPECT_EQ(store.endpoint(Scheme::http), std::nullopt);
  EXPECT_EQ(store.endpoint(Scheme::https), std::nullopt);
  EXPECT_EQ(store.ignoreHosts(), defaultIgnore);
  // Restoring drops only the ownership mark; the saved Prev values stay in the file.
  EXPECT_FALSE(snapshot().contains("ProxySetByTalpex"));
  EXPECT_EQ(snapshot()["PrevMode"], "none");
  const auto text = log();
  EXPECT_EQ(text.find("already-set"), std::string::npos);
  EXPECT_NE(text.find("sysproxy: disable \u2192 restored snapshot ("), std::string::npos);
  EXPECT_FALSE(testkit::runTask(p.isOurs()));
}

TEST_F(SystemProxyTest, UsersOwnProxyAndPacComeBackExactly) {
  struct Case {
    std::string mode;
    std::optional<Endpoint> http, https;
    Hosts ignore;
  };
  // The manual case gives http and https different hosts and ports, so swapping the two would
  // show. The "auto" case has no servers, so mode and ignore list are all there is to bring back.
  const std::vector<Case> cases = {
      {"manual", Endpoint{"10.1.1.1", 3128}, Endpoint{"10.1.1.2", 3129}, {"corp.example", "*.lan"}},
      {"auto", std::nullopt, std::nullopt, {"localhost"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // Without this the second round could be restored from the first round's snapshot.
    std::filesystem::remove(snapshotPath);
    userHas(c.mode, c.http, c.https, c.ignore);
    auto p = proxy();
    testkit::runTask(p.enable());
    EXPECT_EQ(store.mode(), "manual");
    testkit::runTask(p.disableIfOurs());
    EXPECT_EQ(store.mode(), c.mode);
    EXPECT_EQ(store.endpoint(Scheme::http), c.http);
    EXPECT_EQ(store.endpoint(Scheme::https), c.https);
    EXPECT_EQ(store.ignoreHosts(), c.ignore);
  }
}

// When the http server is already ours, a snapshot would save our own address as the user's
// choice, so enable() applies the settings without writing the file.
TEST_F(SystemProxyTest, OursAlreadyTakesNoNewSnapshot) {
  // Ours, but switched off and with another bypass list (a crash left it).
  userHas("none", ours, std::nullopt, Hosts{"x"});
  auto p = proxy();
  testkit::runTask(p.enable());
  EXPECT_FALSE(std::filesystem::exists(snapshotPath));
  EXPECT_EQ(store.mode(), "manual");
  EXPECT_NE(log().find("applied (127.0.0.1:39302)"), std::string::npos);
  // No snapshot while ours: switched off, server removed, bypass list kept.
  testkit::runTask(p.disableIfOurs());
  EXPECT_EQ(store.mode(), "none");
  EXPECT_EQ(store.endpoint(Scheme::http), std::nullopt);
  EXPECT_EQ(store.ignoreHosts(), WindowsSystemProxy::bypassList());
  EXPECT_NE(log().find("sysproxy: disable \u2192 disabled (no snapshot) ("), std::string::npos);
}

TEST_F(SystemProxyTest, OtherAddressesAndForeignChanges) {
  auto p = proxy();
  // Port 2080 counts as ours besides 39302, and the http server alone is enough here, with https
  // unset. The neighbouring port 39303 does not count.
  userHas("manual", Endpoint{"127.0.0.1", 2080}, std::nullopt, defaultIgnore);
  EXPECT_TRUE(testkit::runTask(p.isOurs()));
  EXPECT_TRUE(WindowsSystemProxy::isOurValue("127.0.0.1:2080"));
  EXPECT_FALSE(WindowsSystemProxy::isOurValue("127.0.0.1:39303"));
  EXPECT_FALSE(WindowsSystemProxy::isOurValue(""));

  // Clears the server set above so that enable() finds a foreign state and takes a snapshot, which
  // the check of the mark further down relies on.
  userHas("none", std::nullopt, std::nullopt, std::nullopt);
  testkit::runTask(p.enable());
  // The user switched to another proxy while the tunnel ran.
  userHas("manual", Endpoint{"192.168.1.9", 8080}, std::nullopt, defaultIgnore);
  testkit::runTask(p.disableIfOurs());
  EXPECT_EQ(store.endpoint(Scheme::http), (Endpoint{"192.168.1.9", 8080}));
  EXPECT_EQ(snapshot()["ProxySetByTalpex"], true);
  EXPECT_EQ(log().find("not-ours"), std::string::npos);
}

// The snapshot has to be on disk before any setting changes, since otherwise the user's values
// could not be brought back. A failed write therefore ends enable() with the store untouched.
TEST_F(SystemProxyTest, UnwritableSnapshotChangesNothing) {
  // A plain file in place of the parent folder makes the write fail even for root, whom permission
  // bits would not stop.
  testkit::writeFile(dir / "blocker", "a file, not a folder");
  snapshotPath = dir / "blocker" / "system-proxy.json";
  userHas("manual", Endpoint{"10.1.1.1", 3128}, std::nullopt, Hosts{"mine"});
  auto p = proxy();
  testkit::runTask(p.enable());
  EXPECT_EQ(store.mode(), "manual");
  EXPECT_EQ(store.endpoint(Scheme::http), (Endpoint{"10.1.1.1", 3128}));
  EXPECT_EQ(store.ignoreHosts(), Hosts{"mine"});
  EXPECT_NE(log().find("sysproxy: enable failed: Exception: "), std::string::npos) << log();
  EXPECT_EQ(log().find("applied"), std::string::npos);
  // The failure is reported once on the console, under the class name, besides the "sysproxy:"
  // line in the log.
  ASSERT_EQ(console.size(), 1u);
  EXPECT_TRUE(console[0].starts_with("WindowsSystemProxy: enable failed: Exception: ")) << console[0];
}

// Operations queue behind one another: a caller gets its answer after the timeout, but the
// abandoned work keeps its place and finishes later. That order lets a disable undo an enable that
// completes late.
TEST_F(SystemProxyTest, HungEnableIsAbandonedAndTheQueuedDisableRestores) {
  asio::io_context io;
  testkit::VirtualClock clock(io);
  UiLog::configure({dir / "log"}, clock);
  auto p = proxy(clock);
  // Closed before any operation starts, so the first read of enable() is the one that hangs.
  gate->closed = true;
  bool enabled = false, disabled = false;
  // Optional, so that an answer of false can be told from no answer yet.
  std::optional<bool> ours;
  spawn::start(io.get_executor(), spawn::invoke([&]() -> Task<void> {
    co_await p.enable();
    enabled = true;
  }));
  // Lets enable() reach its timed wait first. If the clock jumped before the timer was set, the
  // five seconds would not count towards it.
  testkit::pumpUntilQuiet(io);
  clock.advance(5s);
  ASSERT_TRUE(enabled);
  EXPECT_NE(log().find("sysproxy: enable TIMEOUT after 5s \u2014 wininet/registry hung in worker, abandoned"),
            std::string::npos);
  EXPECT_EQ(console, std::vector<std::string>{"WindowsSystemProxy: enable timed out"});
  spawn::start(io.get_executor(), spawn::invoke([&]() -> Task<void> {
    ours = co_await p.isOurs();
    co_await p.disableIfOurs();
    disabled = true;
  }));
  testkit::pumpUntilQuiet(io);
  // This jump ends isOurs(), which is stuck behind the hung enable and answers false on timeout.
  // The coroutine then goes on to disableIfOurs().
  clock.advance(5s);
  EXPECT_EQ(ours, false);
  EXPECT_NE(log().find("sysproxy: isOurs TIMEOUT \u2014 worker abandoned"), std::string::npos);
  gate->open();  // the hung enable finishes, then the disable behind it runs
  // The worker now moves in real time, so the loop is pumped until the flag is set instead of
  // advancing the virtual clock.
  ASSERT_TRUE(testkit::pumpUntil(io, [&] { return disabled; }));
  EXPECT_EQ(store.mode(), "none");
  EXPECT_EQ(store.endpoint(Scheme::http), std::nullopt);
  // "Restored snapshot" can only be logged if the late enable had written one, which shows that
  // the two ran in order.
  EXPECT_NE(log().find("sysproxy: disable \u2192 restored snapshot"), std::string::npos);
}

TEST(SystemProxyWithoutSchemaTest, OperationFailsAndIsLogged) {
  // GIO reads its schema folders once per process: look in a child whose
  // data folders hold none.
  testkit::TempDir dir("talpex-noschema");
  // The child leaves through _exit, so it skips the parent's test reporting and exit handlers. Its
  // verdict travels in the exit code: 0 if the console named the missing schema and isOurs() was
  // false, otherwise 1.
  pid_t child = ::fork();
  if (child == 0) {
    ::setenv("XDG_DATA_DIRS", dir.file("empty").c_str(), 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    UiLog::configure({dir / "log"}, Clock::system());
    std::string line;
    WindowsSystemProxy p(Clock::system(), {.settings = {}, .snapshotFile = dir / "s.json",
                                           .console = [&](std::string_view l) { line = l; }});
    testkit::runTask(p.enable());
    bool ours = testkit::runTask(p.isOurs());
    ::_exit(line.find("schema org.gnome.system.proxy is not installed") != std::string::npos && !ours ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // The exit code means something only after a normal exit; a child killed by a signal stops the
  // test here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The log is a file in the shared temporary folder, so the parent can read what the child wrote.
  EXPECT_NE(testkit::readFile(dir / "log" / "ui.log").find("sysproxy: enable failed: Exception: GSettings schema org.gnome.system.proxy is not installed"),
            std::string::npos);
}

}  // namespace
}  // namespace windows_system_proxy_test
}  // namespace talpex
