// The start-up's self-heal of a desktop proxy of ours left behind: kept only
// for a tunnel the worker still runs in system-proxy mode, cleared in every
// other case, the user's own values back.
#include "app/ui/shell/proxy_residue.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/platform/linux/gnome_proxy_settings.h"
#include "testing/run_task.h"
#include "testing/scripted_worker.h"
#include "testing/temp_dir.h"

namespace talpex {
namespace proxy_residue_itest {
namespace {

using Scheme = ProxySettings::Scheme;

class ProxyResidueTest : public ::testing::Test {
 protected:
  // GIO picks its default settings backend once per process, so the variable is set before any
  // test touches the settings. With the memory backend the writes below never reach the real
  // desktop configuration.
  static void SetUpTestSuite() { ::setenv("GSETTINGS_BACKEND", "memory", 1); }

  void SetUp() override {
    // The user's own proxy, which ours replaced.
    GnomeProxySettings user;
    user.setMode("manual");
    user.setEndpoint(Scheme::http, ProxySettings::Endpoint{"10.1.2.3", 3128});
    // The memory backend is shared by every test in the process, so the absent https endpoint is
    // written out too instead of being taken for granted.
    user.setEndpoint(Scheme::https, std::nullopt);
    user.sync();
  }

  void makeOurs() { testkit::runTask(proxy.enable()); }
  bool ours() { return testkit::runTask(proxy.isOurs()); }
  // Runs one self-heal to its end and gathers its two outputs apart: log lines in logged, console
  // lines in console. Neither is emptied here, so a test that heals repeatedly clears them itself.
  void heal() {
    testkit::runTask(proxy_residue::selfHeal(
        proxy, pipe, [this](std::string_view l) { logged.emplace_back(l); },
        [this](const std::string& l) { console.push_back(l); }));
  }
  std::string userHost() {
    GnomeProxySettings settings;
    auto http = settings.endpoint(Scheme::http);
    return settings.mode() + " " + (http ? http->host + ":" + std::to_string(http->port) : "-");
  }

  // Members are built in this order: socket and proxy take paths from dir, and pipe takes socket,
  // so dir has to stay first.
  testkit::TempDir dir{"talpex-residue"};
  std::string socket = dir.file("worker.sock");
  WindowsSystemProxy proxy{Clock::system(),
                           {.settings = {}, .snapshotFile = dir / "proxy.json", .console = [](std::string_view) {}}};
  NamedPipeClient pipe{socket};
  std::vector<std::string> logged;
  std::vector<std::string> console;
};

TEST_F(ProxyResidueTest, ProxyOfSomeoneElseIsNotLookedAt) {
  // The worker would answer "not running", which clears a proxy of ours. No connection at all
  // therefore shows that ownership is settled before the worker is asked.
  testkit::ScriptedWorker worker(socket, testkit::ScriptedWorker::replyWith({{"running", false}}));
  heal();
  EXPECT_TRUE(logged.empty());
  EXPECT_EQ(worker.connections(), 0);
  EXPECT_EQ(userHost(), "manual 10.1.2.3:3128");
}

TEST_F(ProxyResidueTest, OnlyATunnelInSystemProxyModeKeepsOurProxy) {
  struct Case {
    const char* name;
    std::optional<Json> reply;  // none: no worker at all
    // Tested before reply, so the empty object given by the silent case is never sent.
    bool silent = false;
    bool kept = false;
  };
  const std::vector<Case> cases{
      {"running in system-proxy mode", Json{{"running", true}, {"mode", "system-proxy"}}, false, true},
      {"running in another mode", Json{{"running", true}, {"mode", "tun"}}},
      {"not running", Json{{"running", false}, {"mode", "system-proxy"}}},
      {"running without a mode", Json{{"running", true}}},
      {"an error reply", Json{{"error", "busy"}}},
      {"absent", std::nullopt},
      {"silent", Json::object(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    logged.clear();
    console.clear();
    // Lives for one iteration only: each case serves the same socket path anew, and the absent
    // case must not meet the worker of the case before it.
    std::unique_ptr<testkit::ScriptedWorker> worker;
    if (c.silent) {
      worker = std::make_unique<testkit::ScriptedWorker>(socket, testkit::ScriptedWorker::silent());
    } else if (c.reply) {
      worker = std::make_unique<testkit::ScriptedWorker>(socket, testkit::ScriptedWorker::replyWith(*c.reply));
    }
    makeOurs();
    heal();
    // Fatal, because front() and back() on an empty vector are undefined.
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.front(), "self-heal: found our proxy residue, checking service status");
    if (worker) {
      EXPECT_EQ(worker->requests(), std::vector<std::string>{R"({"cmd":"status"})"});
    }
    if (c.kept) {
      EXPECT_EQ(logged.back(), "self-heal: service in system-proxy mode, keeping proxy");
      EXPECT_TRUE(ours());
      EXPECT_TRUE(console.empty());
      // The kept case leaves our proxy on. It is taken off here so that the next makeOurs() again
      // replaces the user's values, which userHost() then expects back.
      testkit::runTask(proxy.disableIfOurs());
    } else {
      EXPECT_EQ(logged.back(), "self-heal: clearing stale system proxy");
      EXPECT_EQ(console, std::vector<std::string>{"Self-heal: clearing stale Talpex system proxy"});
      EXPECT_FALSE(ours());
      EXPECT_EQ(userHost(), "manual 10.1.2.3:3128");
    }
  }
}

}  // namespace
}  // namespace proxy_residue_itest
}  // namespace talpex
