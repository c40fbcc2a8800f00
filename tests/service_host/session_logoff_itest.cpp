/*
 * Drives the logoff handling against a mock logind, copies of sleep that pose as desktop programs,
 * and a scripted worker on a Unix socket. When a session ends, the worker is asked to stop the VPN
 * unless a desktop program still runs in another session. The tests read the outcome from the
 * service log and from what the worker received. Most call handle() directly; the last one goes
 * through watch() and the bus signal.
 */
#include "service_host/session_logoff.h"

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/child_process.h"
#include "testing/dbus_mock.h"
#include "testing/scripted_worker.h"
#include "testing/temp_dir.h"

namespace talpex {
namespace session_logoff_itest {
namespace {

using namespace std::chrono_literals;
using testkit::ScriptedWorker;
namespace fs = std::filesystem;

const std::string kManagerPath = "/org/freedesktop/login1";
const std::string kManager = "org.freedesktop.login1.Manager";

class SessionLogoffTest : public ::testing::Test {
 protected:
  // The log folder is set before any test body runs, so that the lines land where log() reads
  // them.
  void SetUp() override {
    ::setenv("TALPEX_LOG_DIR", dir.file("log").c_str(), 1);
    for (const char* id : {"2", "3"}) {
      bus.mock(kManagerPath, "AddSession", {id, "seat0", "1000", "user", "true"});
    }
  }
  // A desktop program stand-in: a copy of sleep under the given name.
  pid_t runDesktop(const std::string& name) {
    const auto program = dir / name;
    // Cases use the same name again, and copy_file throws when its target already exists.
    if (!fs::exists(program)) fs::copy_file("/bin/sleep", program);
    desktops.push_back(std::make_unique<testkit::ChildProcess>(std::vector<std::string>{program.string(), "60"},
                                                               dir.file(name + ".log")));
    return desktops.back()->pid();
  }
  // logind answers GetSessionByPID for these pids only.
  void sessions(const std::vector<std::pair<pid_t, std::string>>& map) {
    // Builds a Python dict for the mock to look the pid up in. Pid 812 in session 2 gives {812:
    // '/org/freedesktop/login1/session/2', }, where the trailing comma is allowed. A pid that is
    // not in it raises an error instead of returning a path.
    std::string dict = "{";
    for (auto& [pid, session] : map) dict += fmt::format("{}: '/org/freedesktop/login1/session/{}', ", pid, session);
    dict += "}";
    bus.mock(kManagerPath, "AddMethod", {kManager, "GetSessionByPID", "u", "o", "ret = " + dict + "[args[0]]"});
  }
  std::string log() const { return testkit::readFile(dir / "log" / "svc_host.log"); }
  session_logoff::Options options() const { return {.socketPath = socket, .busyWait = 100ms}; }

  // Stays the first member: the socket path is made from it, and members are destroyed in reverse
  // order, so the folder outlives the programs that run from it.
  testkit::TempDir dir{"talpex-logoff"};
  std::string socket = dir.file("TalpexService");
  testkit::DbusMock bus{"logind", "org.freedesktop.login1"};
  std::vector<std::unique_ptr<testkit::ChildProcess>> desktops;
};

TEST_F(SessionLogoffTest, DecisionTable) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> desktops;  // process name, logind session ("" = none)
    bool kept;
  };
  // Session 3 is the one that ends in every case. The name counts whole but in any case of
  // letters: tALPEX keeps the tunnel, Talpexx does not.
  const std::vector<Case> cases = {
      {"desktop in another session", {{"Talpex", "2"}}, true},
      {"name in another case", {{"tALPEX", "2"}}, true},
      {"only in the session that ends", {{"Talpex", "3"}}, false},
      {"in no session", {{"Talpex", ""}}, false},
      {"none running", {}, false},
      {"another program in another session", {{"Talpexx", "2"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    desktops.clear();
    // The checks search the whole log, so a line left by an earlier case could satisfy them.
    fs::remove_all(dir / "log");
    std::vector<std::pair<pid_t, std::string>> map;
    for (auto& [name, session] : c.desktops) {
      pid_t pid = runDesktop(name);
      // A program without a session is left out of the map, so logind has no answer for its pid.
      // It then does not keep the tunnel.
      if (!session.empty()) map.emplace_back(pid, session);
    }
    sessions(map);
    ScriptedWorker worker(socket, ScriptedWorker::replyWith({{"running", false}}));
    session_logoff::handle("3", options());
    if (c.kept) {
      // Keeping the tunnel means that the worker is not even connected to.
      EXPECT_EQ(worker.connections(), 0);
      EXPECT_NE(log().find("] session 3 logged off; UI still runs in another session, tunnel kept\n"),
                std::string::npos) << log();
    } else {
      ASSERT_EQ(worker.requests(), std::vector<std::string>{R"({"cmd":"stop"})"});
      // The time taken differs from run to run, so a pattern stands in for the number.
      EXPECT_TRUE(std::regex_search(log(), std::regex(R"(\] session 3 logged off; asked worker to stop the VPN \(\d+ ms\)\n)")))
          << log();
    }
  }
}

TEST_F(SessionLogoffTest, StopRequestOutcomes) {
  struct Case {
    std::string name;
    ScriptedWorker::Script script;
    std::string line;
  };
  // What counts is that enough of a reply arrives, not what it says: 300 bytes of x pass as an
  // answer, while two bytes fail just like none.
  const std::vector<Case> cases = {
      {"long reply read in part", [](ScriptedWorker::Connection& c) { c.readRequest(); c.writeRaw(std::string(300, 'x')); },
       "asked worker to stop the VPN ("},
      {"two-byte reply", [](ScriptedWorker::Connection& c) { c.readRequest(); c.writeRaw("ok"); },
       "stop request failed error=71"},
      {"closed without reply", [](ScriptedWorker::Connection& c) { c.readRequest(); },
       "stop request failed error=71"},
  };
  // With no session known for any pid, handle() goes on to the stop request.
  sessions({});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "log");
    ScriptedWorker worker(socket, c.script);
    session_logoff::handle("5", options());
    EXPECT_NE(log().find("session 5 logged off; " + c.line), std::string::npos) << log();
  }
}

TEST_F(SessionLogoffTest, AbsentBusyAndSilentWorkers) {
  sessions({});
  // An absent worker is not waited for: with long busy waits, one wait would
  // show far above the bound, which leaves room for a loaded machine.
  auto patient = options();
  patient.busyWait = 10s;
  auto start = std::chrono::steady_clock::now();
  // Has to come before any ScriptedWorker is made on this path, while nothing is there to connect
  // to.
  session_logoff::handle("4", patient);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_NE(log().find("session 4 logged off; stop request failed error=2\n"), std::string::npos) << log();
  {
    ScriptedWorker busy(socket, ScriptedWorker::silent(), {.fullQueue = true});
    start = std::chrono::steady_clock::now();
    session_logoff::handle("4", options());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);  // three waits of 100 ms
    // The log is not cleared between the steps. Each failure has its own number, 2 for absent, 11
    // for busy and 110 for silent, so an earlier line cannot pass for a later one.
    EXPECT_NE(log().find("session 4 logged off; stop request failed error=11\n"), std::string::npos) << log();
  }
  ScriptedWorker silent(socket, ScriptedWorker::silent());
  auto bounded = options();
  // This worker takes the request but never answers, so only the limit on the whole exchange ends
  // the call.
  bounded.exchangeLimit = 500ms;
  session_logoff::handle("4", bounded);
  EXPECT_NE(log().find("session 4 logged off; stop request failed error=110\n"), std::string::npos) << log();
}

TEST_F(SessionLogoffTest, OnlyLogindsOwnSignalCounts) {
  sessions({});
  ScriptedWorker worker(socket, ScriptedWorker::replyWith({{"running", false}}));
  ASSERT_TRUE(session_logoff::watch(options()));
  // Sent by another client of the bus, not by logind.
  auto forged = testkit::runCommand({"/usr/bin/gdbus", "emit", "--address", bus.address(), "--object-path",
                                     kManagerPath, "--signal", kManager + ".SessionRemoved", "'9'",
                                     "objectpath '/org/freedesktop/login1/session/9'"});
  // Unless the forged signal really went out, the missing connection below would prove nothing.
  ASSERT_EQ(forged.status, 0);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(worker.connections(), 0);
  bus.mock(kManagerPath, "EmitSignal",
           {kManager, "SessionRemoved", "so", "[<'7'>, <objectpath '/org/freedesktop/login1/session/7'>]"});
  // The signal is handled on the watcher's own time, so the log is polled for up to 3 s (300 times
  // 10 ms).
  for (int i = 0; i < 300 && log().find("session 7") == std::string::npos; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_NE(log().find("session 7 logged off; asked worker to stop the VPN"), std::string::npos) << log();
  // Checked last: session 9's signal was sent well before session 7's, so a reaction to it would
  // have had time to reach the log.
  EXPECT_EQ(log().find("session 9"), std::string::npos);
}

}  // namespace
}  // namespace session_logoff_itest
}  // namespace talpex
