#include <sys/stat.h>
#include <unistd.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <cstdint>

#include <filesystem>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/core/ipc/worker_frame.h"
#include "testing/generated_config.h"
#include "testing/scoped_variable.h"
#include "tests/worker/stand_in_worker_fixture.h"
#include "worker/stand_in_worker.h"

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
  // Run by the descriptor the worker checked, which names the installed file.
  EXPECT_EQ(r["program"], (bin / "xray").string());
  EXPECT_EQ(r["inherited_fds"], Json::array());
  const Json& c = r["config"];
  EXPECT_EQ(c["log"]["error"], (dir / "log" / ("xray-" + std::to_string(::getuid()) + ".log")).string());
  EXPECT_EQ(c["log"]["access"], "none");
  EXPECT_EQ(c["log"]["loglevel"], "warning");
  // Root's core reads the installed rule data, never a folder the request
  // names; a caller's own core reads what the caller names.
  EXPECT_EQ(c["env"]["xray.location.asset"], ::geteuid() == 0 ? installedRules().string() : "/evil");
  ASSERT_EQ(c["inbounds"].size(), 1u);
  EXPECT_EQ(c["inbounds"][0]["tag"], "mixed-main");

  EXPECT_EQ(send({{"cmd", "status"}}), Json({{"running", true}, {"mode", "system-proxy"}}));
  // A second start replaces the running core.
  EXPECT_EQ(send({{"cmd", "start"}, {"config", config()}})["running"], true);
  EXPECT_EQ(send({{"cmd", "stop"}}), Json({{"running", false}}));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(send({{"cmd", "status"}}), Json({{"running", false}}));
}

// The configuration holds the user's server credentials: it goes as soon as
// the worker sees the core's end, with no request to look.
TEST_F(StandInWorkerTest, ACoreThatDiesLeavesNoConfigurationBehind) {
  installCore();
  startWorker();
  ASSERT_EQ(send({{"cmd", "start"}, {"config", config()}})["running"], true);
  const fs::path file = run / "worker" / "core-config.json";
  const pid_t core = corePid();
  ASSERT_GT(core, 0);
  ASSERT_TRUE(fs::exists(file));
  ASSERT_EQ(::kill(core, SIGKILL), 0);
  const auto until = Clock::now() + 2s;
  while (fs::exists(file) && Clock::now() < until) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(testkit::processAlive(core));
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

// A configuration of 1,000 nodes, as the client builds it, is well within
// what a request may cost; it reaches the core whole, written compactly.
TEST_F(StandInWorkerTest, AConfigurationOfAThousandNodesStarts) {
  installCore();
  startWorker();
  Json config = testkit::generated_config::build(1000);
  config["api"]["listen"] = "127.0.0.1:" + std::to_string(apiPort);
  // The core listens at every inbound's port, and that many ports of
  // 127.0.0.1 would meet the ports other tests dial from: each probe inbound
  // at an address of its own, all at one free port, the others at free ones
  // of 127.0.0.1, never the product's.
  const unsigned probePort = testkit::freePort();
  int probes = 0;
  for (auto& inbound : config["inbounds"]) {
    if (!inbound.contains("port")) continue;
    if (inbound.value("tag", "").starts_with("probe~")) {
      inbound["listen"] = fmt::format("127.77.{}.{}", probes / 250, probes % 250 + 1);
      inbound["port"] = probePort;
      ++probes;
    } else {
      inbound["port"] = testkit::freePort();
    }
  }
  ASSERT_GT(probes, 1000);
  ASSERT_EQ(send({{"cmd", "start"}, {"config", config}})["running"], true);
  const std::string file = testkit::readFile(run / "worker" / "core-config.json");
  EXPECT_EQ(file.find('\n'), std::string::npos);
  EXPECT_LT(file.size(), config.dump().size() + 1024);
  EXPECT_EQ(record()["config"]["outbounds"], config["outbounds"]);
}

// Beyond its bytes, a request is bounded by what parsing and holding it
// costs: such a request is refused before the parser builds anything, and
// the worker serves on.
TEST_F(StandInWorkerTest, RequestsBeyondWhatTheyMayCostAreRefused) {
  startWorker();
  const auto& bounds = StandInWorker::kRequestBounds;
  const auto status = [](Json extra) { return Json{{"cmd", "status"}, {"extra", std::move(extra)}}; };
  Json members = Json::object();
  for (std::size_t i = 0; i <= bounds.members; ++i) members["k" + std::to_string(i)] = 0;
  Json nested = Json::array();
  for (std::size_t i = 0; i < bounds.depth; ++i) nested = Json::array({std::move(nested)});
  struct Case {
    std::string name;
    Json request;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"values", status(Json(std::vector<int>(bounds.values, 0))), "JSON holds more than 262144 values and names"},
      {"members", status(members), "JSON object holds more than 1024 members"},
      {"depth", status(nested), "JSON nested deeper than 64 levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string failure = failureOf(c.request);
    EXPECT_EQ(failure.rfind("Exception: Service error: " + c.failure + " at byte ", 0), 0u) << failure;
  }
  // One byte above the cap is not even read.
  auto connected = unix_socket::connect((run / "TalpexService").string(), std::chrono::seconds(3));
  ASSERT_TRUE(connected.fd.valid());
  const timeval limit{10, 0};
  ::setsockopt(connected.fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  const std::uint32_t over = StandInWorker::kMaxRequestBytes + 1;
  const char announce[] = {static_cast<char>(over & 0xFF), static_cast<char>((over >> 8) & 0xFF),
                           static_cast<char>((over >> 16) & 0xFF), static_cast<char>(over >> 24)};
  ASSERT_EQ(::send(connected.fd.get(), announce, sizeof announce, MSG_NOSIGNAL), 4);
  char byte = 0;
  EXPECT_EQ(::recv(connected.fd.get(), &byte, 1, 0), 0);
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
