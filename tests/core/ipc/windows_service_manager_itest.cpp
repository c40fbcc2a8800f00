#include "app/core/ipc/windows_service_manager.h"

#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "app/core/ipc/unix_socket.h"
#include "testing/dbus_mock.h"
#include "testing/scripted_worker.h"
#include "testing/run_task.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace talpex {
namespace windows_service_manager_itest {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kManager = "/org/freedesktop/systemd1";
const std::string kServicePath = "/org/freedesktop/systemd1/unit/TalpexService_service";
const std::string kSocketPath = "/org/freedesktop/systemd1/unit/TalpexService_socket";
const std::string kUnitIface = "org.freedesktop.systemd1.Unit";

std::string failureOf(const WindowsServiceManager& manager) {
  try {
    testkit::runTask(manager.ensureRunning());
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no failure)";
}

// The worker's socket as systemd's socket unit holds it: each connection is
// accepted and handed to `onConnection` (systemd starting the service, which
// the test acts out on the mock).
class ListeningSocket {
 public:
  ListeningSocket(const std::string& path, std::function<void()> onConnection)
      : _fd(unix_socket::listen(path, 0666)), _thread([this, onConnection] {
          for (;;) {
            UniqueFd connection(::accept4(_fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!connection.valid()) return;  // shut down
            ++_connections;
            onConnection();
          }
        }) {}
  ~ListeningSocket() {
    ::shutdown(_fd.get(), SHUT_RDWR);
    _thread.join();
  }
  int connections() const { return _connections; }

 private:
  UniqueFd _fd;
  std::atomic<int> _connections{0};
  std::thread _thread;
};

// systemd on the system bus: the service and its socket unit, both loaded,
// enabled and inactive until a case says otherwise.
class ServiceStartOnSystemdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus.mock(kManager, "AddMockUnit", {"TalpexService.service"});
    bus.mock(kManager, "AddMockUnit", {"TalpexService.socket"});
    bus.mock(kManager, "AddMethod",
             {"org.freedesktop.systemd1.Manager", "LoadUnit", "s", "o", "ret = self.units[args[0]]"});
    bus.mock(kServicePath, "AddProperties", {kUnitIface, "{'InactiveExitTimestampMonotonic': <uint64 100>}"});
    bus.mock(kServicePath, "AddProperties",
             {"org.freedesktop.systemd1.Service", "{'StatusErrno': <int32 0>, 'ExecMainStatus': <int32 0>}"});
    bus.mock(kSocketPath, "AddProperties", {kUnitIface, "{'UnitFileState': <'enabled'>}"});
  }
  void set(const std::string& unit, const std::string& properties, const std::string& iface = kUnitIface) {
    bus.mock(unit, "UpdateProperties", {iface, properties});
  }
  // Both units back as SetUp left them, for the next case of a table.
  void reset() {
    set(kServicePath, "{'LoadState': <'loaded'>, 'ActiveState': <'inactive'>}");
    set(kSocketPath, "{'LoadState': <'loaded'>, 'ActiveState': <'inactive'>, 'UnitFileState': <'enabled'>}");
  }
  std::string serviceState() {
    return bus.call(kServicePath, "org.freedesktop.DBus.Properties.Get", {kUnitIface, "ActiveState"});
  }
  // What systemd does at a connection when the service's start ends in
  // `state` (it leaves inactive on the way).
  std::function<void()> serviceStartsTo(const std::string& state) {
    return [this, state] {
      set(kServicePath, "{'ActiveState': <'" + state + "'>, 'InactiveExitTimestampMonotonic': <uint64 200>}");
    };
  }

  WindowsServiceManager starter(std::chrono::milliseconds limit = 10s) const {
    return WindowsServiceManager(
        {.programDir = "/nonexistent", .socketPath = socketPath, .limit = limit, .notifyParent = {}});
  }

  testkit::TempDir dir{"talpex-start"};
  std::string socketPath = dir.file("TalpexService");
  testkit::DbusMock bus{"systemd", "org.freedesktop.systemd1"};
};

TEST_F(ServiceStartOnSystemdTest, ARunningServiceNeedsNoConnection) {
  set(kServicePath, "{'ActiveState': <'active'>}");
  ListeningSocket socket(socketPath, [] {});
  EXPECT_EQ(failureOf(starter()), "(no failure)");
  EXPECT_EQ(socket.connections(), 0);
}

// No StartUnit: the user's connection has systemd start the service.
TEST_F(ServiceStartOnSystemdTest, TheFirstConnectionStartsTheServiceAndTheStartIsAwaited) {
  ListeningSocket socket(socketPath, serviceStartsTo("active"));
  EXPECT_EQ(failureOf(starter()), "(no failure)");
  EXPECT_EQ(socket.connections(), 1);
}

TEST_F(ServiceStartOnSystemdTest, AStartThatFailsCarriesBothCodes) {
  set(kServicePath, "{'StatusErrno': <int32 1067>, 'ExecMainStatus': <int32 3>}", "org.freedesktop.systemd1.Service");
  ListeningSocket socket(socketPath, serviceStartsTo("failed"));
  EXPECT_EQ(failureOf(starter()),
            "Exception: Talpex background service stopped during startup (Windows error 1067, service error 3).");
}

// The service is still inactive when the starter first looks (systemd has
// not yet taken up the connection): that is no failure, and a start that
// never comes ends at the limit.
TEST_F(ServiceStartOnSystemdTest, AStartNotYetBegunIsAwaitedToTheLimitRoundedUp) {
  ListeningSocket socket(socketPath, [] {});
  EXPECT_EQ(failureOf(starter(1500ms)), "Exception: Talpex background service did not become ready within 2 seconds.");
  EXPECT_EQ(socket.connections(), 1);
}

// An administrator's `systemctl mask`, `disable --now` or `stop` keeps the
// service off: the starter says so in words of its own (the user's remedy
// is an administrator, not a reinstall) and leaves it off. Nothing listens
// at the socket's path (no file, or the file of a socket that stopped).
TEST_F(ServiceStartOnSystemdTest, AServiceAnAdministratorTurnedOffStaysOffAndSaysSo) {
  struct Case {
    std::string name, unit, properties;
    bool staleFile;
    std::string failure;
  };
  const std::string off = "Exception: Talpex background service is turned off on this computer ";
  const std::vector<Case> cases = {
      {"service masked", kServicePath, "{'LoadState': <'masked'>}", false, off + "(TalpexService.service is masked)."},
      {"socket masked", kSocketPath, "{'LoadState': <'masked'>}", true, off + "(TalpexService.socket is masked)."},
      {"socket disabled and stopped", kSocketPath, "{'UnitFileState': <'disabled'>}", false,
       off + "(TalpexService.socket is disabled)."},
      {"socket stopped", kSocketPath, "{'ActiveState': <'inactive'>}", true, off + "(TalpexService.socket is inactive)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    set(c.unit, c.properties);
    std::filesystem::remove(socketPath);
    if (c.staleFile) testkit::ScriptedWorker::plantStaleSocket(socketPath);
    const std::string failure = failureOf(starter());
    EXPECT_EQ(failure, c.failure);
    EXPECT_TRUE(WindowsServiceManager::isTurnedOff(failure));
    // Not started behind the administrator's back (systemd's StartUnit is served here).
    EXPECT_EQ(serviceState(), "(<'inactive'>,)\n");
  }
}

TEST_F(ServiceStartOnSystemdTest, WhenNothingListensAndNoAdministratorTurnedItOff) {
  struct Case {
    std::string name, unit, properties;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"service not installed", kServicePath, "{'LoadState': <'not-found'>}",
       "Exception: Talpex background service is not installed (error 1060). Please reinstall Talpex as "
       "administrator."},
      {"socket not installed", kSocketPath, "{'LoadState': <'not-found'>}",
       "Exception: Talpex background service is not installed (error 1060). Please reinstall Talpex as "
       "administrator."},
      // Its service failed too often: systemd stopped listening.
      {"socket failed", kSocketPath, "{'ActiveState': <'failed'>}",
       "Exception: Talpex background service stopped during startup (Windows error 0, service error 0)."},
      // systemd says it listens, but not at the path the program uses.
      {"socket elsewhere", kSocketPath, "{'ActiveState': <'active'>}",
       "Exception: Cannot start Talpex background service (error " + std::to_string(ENOENT) +
           "). Please reinstall Talpex as administrator."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    set(c.unit, c.properties);
    const std::string failure = failureOf(starter());
    EXPECT_EQ(failure, c.failure);
    EXPECT_FALSE(WindowsServiceManager::isTurnedOff(failure));
  }
}

// No system bus: the starter launches svc_host itself.
class ServiceStartDirectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin);
    fs::create_directories(run);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir.file("no_bus")).c_str(), 1);
    ::setenv("TALPEX_RUN_DIR", run.c_str(), 1);
    ::setenv("TALPEX_LOG_DIR", dir.file("log").c_str(), 1);
    ::setenv("TALPEX_FAKE_WORKER_MODE", "serve", 1);
  }
  void TearDown() override {
    // The host outlives its starter by design; end it, and wait until its socket is gone.
    for (const pid_t pid : testkit::pidsRunning(bin / "svc_host")) ::kill(pid, SIGTERM);
    for (int i = 0; i < 300 && unix_socket::listenerInode(socketPath()); ++i) std::this_thread::sleep_for(10ms);
  }
  std::string socketPath() const { return (run / "TalpexService").string(); }
  WindowsServiceManager manager() const {
    return WindowsServiceManager({.programDir = bin, .socketPath = socketPath(), .limit = 5s, .notifyParent = dir.path()});
  }

  testkit::TempDir dir{"talpex-start"};
  fs::path bin = dir / "bin";
  fs::path run = dir / "run";
};

TEST_F(ServiceStartDirectTest, LaunchesTheHostAndThenFindsItRunning) {
  fs::copy_file(TALPEX_SVC_HOST_BIN, bin / "svc_host");
  fs::copy_file(TALPEX_FAKE_WORKER_BIN, bin / "TalpexService");
  EXPECT_EQ(failureOf(manager()), "(no failure)");
  EXPECT_TRUE(unix_socket::listenerInode(socketPath()));
  fs::remove(bin / "svc_host");  // a running service is not launched again
  EXPECT_EQ(failureOf(manager()), "(no failure)");
}

TEST_F(ServiceStartDirectTest, WorkerMissingIsStoppedDuringStartupWithError2) {
  fs::copy_file(TALPEX_SVC_HOST_BIN, bin / "svc_host");
  EXPECT_EQ(failureOf(manager()),
            "Exception: Talpex background service stopped during startup (Windows error 2, service error 0).");
}

TEST_F(ServiceStartDirectTest, HostMissingCannotStart) {
  EXPECT_EQ(failureOf(manager()),
            "Exception: Cannot start Talpex background service (error 2). Please reinstall Talpex as administrator.");
}

}  // namespace
}  // namespace windows_service_manager_itest
}  // namespace talpex
