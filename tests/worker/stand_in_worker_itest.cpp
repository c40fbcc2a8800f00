#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "testing/scoped_variable.h"
#include "tests/worker/stand_in_worker_fixture.h"

namespace talpex {
namespace stand_in_worker_itest {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST_F(StandInWorkerTest, StartStatusStopOnTheScriptCore) {
  installCore();
  startWorker();
  struct stat st {};
  ASSERT_EQ(::stat((run / "TalpexService").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);

  Json started = send({{"cmd", "start"}, {"config", config()}});
  EXPECT_EQ(started, Json({{"running", true},
                           {"mode", "system-proxy"},
                           {"fallback_reason", "tunnel adapter not supported by this worker"}}));
  const fs::path file = run / "worker" / "core-config.json";
  EXPECT_TRUE(fs::exists(file));
  ASSERT_EQ(::stat((run / "worker").c_str(), &st), 0);
  // The worker's (root's in service), and only to be passed through: the core
  // of a caller opens its file by name.
  EXPECT_EQ(st.st_mode & 0777, 0711u);
  EXPECT_EQ(st.st_uid, ::geteuid());

  Json r = record();
  EXPECT_EQ(r["args"], Json({"run", "-c", file.string()}));
  EXPECT_EQ(r["file_mode"], 0600);
  EXPECT_EQ(r["file_uid"], ::getuid());
  EXPECT_EQ(r["uid"], ::getuid());
  EXPECT_EQ(r["pgid_is_pid"], true);
  const Json& c = r["config"];
  EXPECT_EQ(c["log"]["error"], (dir / "log" / ("xray-" + std::to_string(::getuid()) + ".log")).string());
  EXPECT_EQ(c["log"]["access"], "none");
  EXPECT_EQ(c["log"]["loglevel"], "warning");
  // Root's core reads the installed rule data, never a folder the request
  // names; a caller's own core reads what the caller names.
  EXPECT_EQ(c["env"]["xray.location.asset"], ::geteuid() == 0 ? (bin / "rules").string() : "/evil");
  ASSERT_EQ(c["inbounds"].size(), 1u);
  EXPECT_EQ(c["inbounds"][0]["tag"], "mixed-main");

  EXPECT_EQ(send({{"cmd", "status"}}), Json({{"running", true}, {"mode", "system-proxy"}}));
  // A second start replaces the running core.
  EXPECT_EQ(send({{"cmd", "start"}, {"config", config()}})["running"], true);
  EXPECT_EQ(send({{"cmd", "stop"}}), Json({{"running", false}}));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(send({{"cmd", "status"}}), Json({{"running", false}}));
}

TEST_F(StandInWorkerTest, LeftoverConfigIsRemovedAtStartUp) {
  fs::create_directories(run / "worker");
  testkit::writeFile(run / "worker" / "core-config.json", "{\"secret\":1}");
  startWorker();
  EXPECT_EQ(send({{"cmd", "status"}}), Json({{"running", false}}));
  EXPECT_FALSE(fs::exists(run / "worker" / "core-config.json"));
}

TEST_F(StandInWorkerTest, RefusedStarts) {
  startWorker();
  const std::string core = (bin / "xray").string();
  EXPECT_EQ(failureOf({{"cmd", "start"}, {"config", config()}}),
            "Exception: Service error: proxy core not found: " + core);
  installCore();
  EXPECT_EQ(failureOf({{"cmd", "start"}, {"config", "{\"api\":{}}"}}),
            "Exception: Service error: config is not an object");
  EXPECT_EQ(failureOf({{"cmd", "start"}, {"config", config("0.0.0.0")}}),
            "Exception: Service error: inbound mixed-main listens beyond loopback: 0.0.0.0");
  Json noListen = config();
  noListen["inbounds"][1].erase("listen");
  EXPECT_EQ(failureOf({{"cmd", "start"}, {"config", noListen}}),
            "Exception: Service error: inbound mixed-main listens beyond loopback: (all addresses)");
  EXPECT_FALSE(fs::exists(bin / "xray-record.json"));  // nothing was run
  EXPECT_EQ(failureOf({{"cmd", "bogus"}}), "Exception: Service error: unknown command: bogus");
}

TEST_F(StandInWorkerTest, FailingCoreIsReportedAndCleanedUp) {
  installCore("exit3");
  startWorker();
  EXPECT_EQ(failureOf({{"cmd", "start"}, {"config", config()}}),
            "Exception: Service error: proxy core exited before its API listened (exit code 3)");
  EXPECT_FALSE(fs::exists(run / "worker" / "core-config.json"));
  EXPECT_EQ(send({{"cmd", "status"}}), Json({{"running", false}}));
}

// The worker's environment (root's, with direct launch) stays with the
// worker: the core gets a short list of its own.
TEST_F(StandInWorkerTest, CoreGetsOnlyTheVariablesItNeeds) {
  installCore();
  const std::string script = dir.file("core-script.sock");
  {
    const testkit::ScopedVariable marker("TALPEX_TEST_MARKER", "from-the-host");
    const testkit::ScopedVariable language("LANG", "C.UTF-8");
    const testkit::ScopedVariable coreScript("TALPEX_FAKE_CORE_SCRIPT", script);
    startWorker();
  }

  ASSERT_EQ(send({{"cmd", "start"}, {"config", config()}})["running"], true);
  const std::string block = testkit::readFile("/proc/" + std::to_string(corePid()) + "/environ");
  std::set<std::string> variables;
  for (std::size_t at = 0; at < block.size();) {
    const std::size_t end = block.find('\0', at);
    variables.insert(block.substr(at, end - at));
    at = end == std::string::npos ? block.size() : end + 1;
  }
  EXPECT_EQ(variables, (std::set<std::string>{"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "TALPEX_FAKE_CORE_SCRIPT=" + script}));
}

}  // namespace
}  // namespace stand_in_worker_itest
}  // namespace talpex
