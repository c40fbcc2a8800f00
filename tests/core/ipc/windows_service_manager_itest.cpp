#include "app/core/ipc/windows_service_manager.h"

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "app/core/ipc/unix_socket.h"
#include "testing/dbus_mock.h"
#include "testing/run_task.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace talpex {
namespace windows_service_manager_itest {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kManager = "/org/freedesktop/systemd1";
const std::string kUnitPath = "/org/freedesktop/systemd1/unit/TalpexService_service";
const std::string kUnitIface = "org.freedesktop.systemd1.Unit";

std::string failureOf(const WindowsServiceManager& manager) {
  try {
    testkit::runTask(manager.ensureRunning());
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no failure)";
}

class ServiceStartOnSystemdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus.mock(kManager, "AddMockUnit", {"TalpexService.service"});
    bus.mock(kManager, "AddMethod",
             {"org.freedesktop.systemd1.Manager", "LoadUnit", "s", "o", "ret = self.units[args[0]]"});
  }
  void setState(const std::string& state) {
    bus.mock(kUnitPath, "UpdateProperties", {kUnitIface, "{'ActiveState': <'" + state + "'>}"});
  }
  // StartUnit replaced by one that leaves the unit in `state`.
  void startLeaves(const std::string& state) {
    bus.mock(kManager, "AddMethod",
             {"org.freedesktop.systemd1.Manager", "StartUnit", "ss", "o",
              "objects['" + kUnitPath + "'].UpdateProperties('" + kUnitIface + "', {'ActiveState': '" + state +
                  "'}); ret = '/org/freedesktop/systemd1/job/1'"});
  }
  bool startCalled() { return bus.mock(kManager, "GetMethodCalls", {"StartUnit"}).find("TalpexService") != std::string::npos; }

  static WindowsServiceManager starter(std::chrono::milliseconds limit = 10s) {
    return WindowsServiceManager(
        {.programDir = "/nonexistent", .socketPath = "/nonexistent/sock", .limit = limit, .notifyParent = {}});
  }

  testkit::DbusMock bus{"systemd", "org.freedesktop.systemd1"};
  WindowsServiceManager manager = starter();
};

TEST_F(ServiceStartOnSystemdTest, ActiveUnitNeedsNoStart) {
  setState("active");
  EXPECT_EQ(failureOf(manager), "(no failure)");
  EXPECT_FALSE(startCalled());
}

TEST_F(ServiceStartOnSystemdTest, ActivatingUnitIsPolledWithoutAStart) {
  setState("activating");
  std::thread later([&] {
    std::this_thread::sleep_for(500ms);
    setState("active");
  });
  EXPECT_EQ(failureOf(manager), "(no failure)");
  later.join();
  EXPECT_FALSE(startCalled());
}

TEST_F(ServiceStartOnSystemdTest, InactiveUnitIsStarted) {
  EXPECT_EQ(failureOf(manager), "(no failure)");
  EXPECT_TRUE(startCalled());
}

TEST_F(ServiceStartOnSystemdTest, MissingUnitIs1060) {
  bus.mock(kUnitPath, "UpdateProperties", {kUnitIface, "{'LoadState': <'not-found'>}"});
  EXPECT_EQ(failureOf(manager),
            "Exception: Talpex background service is not installed (error 1060). Please reinstall Talpex as "
            "administrator.");
  EXPECT_FALSE(startCalled());
}

// polkit's refusal has a text of its own (a reinstall would not help);
// systemd's other refusals keep the reinstall advice with their code.
TEST_F(ServiceStartOnSystemdTest, AStartRefusedForWantOfAuthorisationSaysSo) {
  struct Case {
    std::string errorName;
    std::string failure;
  };
  const std::vector<Case> cases{
      {"org.freedesktop.DBus.Error.AccessDenied",
       "Exception: The system refused to start Talpex background service for this user "
       "(org.freedesktop.DBus.Error.AccessDenied)."},
      {"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired",
       "Exception: The system refused to start Talpex background service for this user "
       "(org.freedesktop.DBus.Error.InteractiveAuthorizationRequired)."},
      {"org.freedesktop.systemd1.UnitMasked", "Exception: Cannot start Talpex background service (error " +
                                                  std::to_string(ERFKILL) +
                                                  "). Please reinstall Talpex as administrator."},
  };
  for (const Case& c : cases) {
    bus.mock(kManager, "AddMethod",
             {"org.freedesktop.systemd1.Manager", "StartUnit", "ss", "o",
              "raise dbus.exceptions.DBusException('no', name='" + c.errorName + "')"});
    const std::string failure = failureOf(manager);
    EXPECT_EQ(failure, c.failure);
    EXPECT_EQ(WindowsServiceManager::isStartRefused(failure), c.errorName.starts_with("org.freedesktop.DBus"))
        << c.errorName;
  }
}

TEST_F(ServiceStartOnSystemdTest, FailedStartCarriesBothCodes) {
  bus.mock(kUnitPath, "AddProperties",
           {"org.freedesktop.systemd1.Service", "{'StatusErrno': <int32 1067>, 'ExecMainStatus': <int32 3>}"});
  startLeaves("failed");
  EXPECT_EQ(failureOf(manager),
            "Exception: Talpex background service stopped during startup (Windows error 1067, service error 3).");
}

TEST_F(ServiceStartOnSystemdTest, NeverReadyEndsAtTheLimitRoundedUp) {
  startLeaves("activating");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(failureOf(starter(1500ms)), "Exception: Talpex background service did not become ready within 2 seconds.");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3500ms);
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
