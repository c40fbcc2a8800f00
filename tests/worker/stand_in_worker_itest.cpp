#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "app/core/ipc/named_pipe_client.h"
#include "testing/child_process.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"

namespace talpex {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The worker program copied into a folder of its own, with the script core
// beside it, serving a socket in a temp run folder.
class StandInWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin);
    fs::create_directories(run);
    fs::copy_file(TALPEX_WORKER_BIN, bin / "TalpexService");
    ::setenv("TALPEX_RUN_DIR", run.c_str(), 1);
    ::setenv("TALPEX_LOG_DIR", (dir / "log").c_str(), 1);
    apiPort = testkit::freePort();
  }

  void installCore(const std::string& mode = "listen") {
    fs::copy_file(fs::path(TALPEX_TEST_DATA_DIR) / "fake_xray.py", bin / "xray");
    testkit::writeFile(bin / "xray.mode", mode);
  }

  void startWorker() {
    worker = std::make_unique<testkit::ChildProcess>(std::vector<std::string>{(bin / "TalpexService").string()},
                                                     dir.file("worker.log"));
    // The worker's start-up, not a timing under test: generous for a loaded sanitizer run.
    for (int i = 0; i < 2'000 && !fs::exists(run / "TalpexService"); ++i) std::this_thread::sleep_for(10ms);
  }

  Json config(const std::string& listen = "127.0.0.1") const {
    return Json{{"log", {{"loglevel", "warning"}, {"access", "/tmp/access.log"}, {"error", "/etc/evil.log"}}},
                {"env", {{"xray.location.asset", "/evil"}}},
                {"api", {{"tag", "api"}, {"listen", "127.0.0.1:" + std::to_string(apiPort)}}},
                {"inbounds",
                 {{{"tag", "tun-in"}, {"protocol", "tun"}},
                  {{"tag", "mixed-main"}, {"listen", listen}, {"port", 39302}, {"protocol", "mixed"}}}}};
  }

  Json send(const Json& request) { return testkit::runTask(client.send(request, 3s, 20s)); }

  std::string failureOf(const Json& request) {
    try {
      send(request);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(no failure)";
  }

  Json record() const { return json_read::parse(testkit::readFile(bin / "xray-record.json")); }

  testkit::TempDir dir{"talpex-worker"};
  fs::path bin = dir / "bin";
  fs::path run = dir / "run";
  unsigned apiPort = 0;
  std::unique_ptr<testkit::ChildProcess> worker;
  NamedPipeClient client{(run / "TalpexService").string()};
};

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
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  Json r = record();
  EXPECT_EQ(r["args"], Json({"run", "-c", file.string()}));
  EXPECT_EQ(r["file_mode"], 0600);
  EXPECT_EQ(r["file_uid"], ::getuid());
  EXPECT_EQ(r["uid"], ::getuid());
  EXPECT_EQ(r["pgid_is_pid"], true);
  const Json& c = r["config"];
  EXPECT_EQ(c["log"]["error"], (dir / "log" / "xray.log").string());
  EXPECT_EQ(c["log"]["access"], "none");
  EXPECT_EQ(c["log"]["loglevel"], "warning");
  EXPECT_EQ(c["env"]["xray.location.asset"], (bin / "rules").string());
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

}  // namespace
}  // namespace talpex
