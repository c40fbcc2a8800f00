// A core's ports as the stand-in worker checks them: another local user
// listening at one of them (before the start, or once the core let go of it)
// is told by its address, and no core runs on that user's listener.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/platform/linux/tcp_listeners.h"
#include "tests/worker/stand_in_worker_fixture.h"

namespace talpex {
namespace stand_in_worker_ports_itest {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace foreign_user = testkit::foreign_user;

// A listener of `uid` at host:port (IPv4) while it lives.
std::unique_ptr<foreign_user::Job> listenAs(uid_t uid, const std::string& host, unsigned port) {
  auto job = std::make_unique<foreign_user::Job>(uid, [host, port] {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
      return std::string("no listener");
    }
    for (;;) ::pause();
  });
  EXPECT_TRUE(testkit::waitUntilListening("127.0.0.1", port)) << host << ":" << port;
  return job;
}

class WorkerPortsTest : public ForeignCallersTest {
 protected:
  std::string held(unsigned port) const {
    return "port 127.0.0.1:" + std::to_string(port) + " is held by another program";
  }

  // No process runs the core, its configuration is gone and the worker says so.
  void expectNoCore() {
    EXPECT_EQ(coreProcesses(), std::vector<pid_t>());
    EXPECT_FALSE(fs::exists(run / "worker" / "core-config.json"));
    EXPECT_EQ(sendAs(kUserA, kStatus), Json({{"running", false}}));
  }
};

// Another user listens at the core's API port, its mixed port, both, or on
// every address at the mixed port: the caller's start is refused with the
// port, and no core runs.
TEST_F(WorkerPortsTest, AStartWhosePortAnotherUserHoldsIsRefused) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, unsigned>> listeners;
    unsigned named;
  };
  const std::vector<Case> cases = {
      {"the API port", {{"127.0.0.1", apiPort}}, apiPort},
      {"the mixed port", {{"127.0.0.1", mixedPort}}, mixedPort},
      {"both", {{"127.0.0.1", apiPort}, {"127.0.0.1", mixedPort}}, apiPort},
      {"the mixed port on every address", {{"0.0.0.0", mixedPort}}, mixedPort},
  };
  startWorker();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<foreign_user::Job>> others;
    for (const auto& [host, port] : c.listeners) others.push_back(listenAs(kUserB, host, port));
    EXPECT_EQ(sendAs(kUserA, start()), Json({{"error", held(c.named)}}));
    expectNoCore();
  }
  // Once they let go, the same start runs.
  EXPECT_EQ(sendAs(kUserA, start()).value("running", false), true);
  EXPECT_EQ(sendAs(kUserA, kStatus), Json({{"running", true}, {"mode", "system-proxy"}}));
}

// The core closes its inbound (told by SIGUSR1) and another user listens at
// that port: the next status stops the core and names the port.
TEST_F(WorkerPortsTest, ARunningCoreThatLostAPortIsStoppedAtTheNextStatus) {
  startWorker();
  ASSERT_EQ(sendAs(kUserA, start()).value("running", false), true);
  ASSERT_EQ(send(kStatus), Json({{"running", true}, {"mode", "system-proxy"}}));
  ASSERT_EQ(::kill(corePid(), SIGUSR1), 0);
  const auto mixedListens = [&] {
    for (const auto& l : tcp_listeners::now()) {
      if (l.port == mixedPort) return true;
    }
    return false;
  };
  const auto until = Clock::now() + 10s;
  while (mixedListens() && Clock::now() < until) std::this_thread::sleep_for(10ms);
  ASSERT_FALSE(mixedListens());
  const auto other = listenAs(kUserB, "127.0.0.1", mixedPort);
  EXPECT_EQ(failureOf(kStatus), "Exception: Service error: " + held(mixedPort));
  expectNoCore();
}

}  // namespace
}  // namespace stand_in_worker_ports_itest
}  // namespace talpex
