// talpex-demo with a stand-in program: the stack comes up in private
// namespaces (as root directly, and for an unprivileged user inside a user
// namespace), the program sees only `lo`, no route out and the demo's
// environment, and every stop leaves no process and no home behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "build_settings.h"
#include "testing/child_process.h"
#include "testing/dbus_mock.h"
#include "testing/scoped_environment.h"
#include "testing/temp_dir.h"

using namespace talpex;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string kStandIn = std::string(TALPEX_TEST_DATA_DIR) + "/stand_in_program.sh";
constexpr uid_t kNobody = 65534;

// One line of the demo's output after `prefix`, up to the line's end.
std::optional<std::string> after(const std::string& output, const std::string& prefix) {
  const auto at = output.find(prefix);
  if (at == std::string::npos) return std::nullopt;
  const auto start = at + prefix.size();
  return output.substr(start, output.find('\n', start) - start);
}

// The interface names of a process's network namespace (/proc/<pid>/net/dev).
std::set<std::string> links(pid_t pid) {
  std::istringstream dev(testkit::readFile("/proc/" + std::to_string(pid) + "/net/dev"));
  std::set<std::string> names;
  std::string line;
  for (int skip = 0; skip < 2 && std::getline(dev, line); ++skip) {
  }
  while (std::getline(dev, line)) {
    const auto colon = line.find(':');
    std::string name = line.substr(0, colon);
    name.erase(0, name.find_first_not_of(' '));
    names.insert(name);
  }
  return names;
}

constexpr unsigned long kRejectRoute = 0x0200;  // RTF_REJECT: the kernel's own "unreachable" entry

// Whether a process's namespace has a default route, IPv4 or IPv6, that
// leads anywhere.
bool hasDefaultRoute(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid) + "/net/";
  std::istringstream v4(testkit::readFile(proc + "route"));
  std::string line;
  std::getline(v4, line);  // header
  while (std::getline(v4, line)) {
    std::istringstream fields(line);
    std::string device, destination, gateway, flags;
    fields >> device >> destination >> gateway >> flags;
    if (destination == "00000000" && !(std::stoul(flags, nullptr, 16) & kRejectRoute)) return true;
  }
  // destination, its prefix length, source, its length, next hop, metric,
  // reference count, use count, flags, device
  std::istringstream v6(testkit::readFile(proc + "ipv6_route"));
  while (std::getline(v6, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f(9);
    for (auto& field : f) fields >> field;
    if (f[0] == std::string(32, '0') && f[1] == "00" && !(std::stoul(f[8], nullptr, 16) & kRejectRoute)) return true;
  }
  return false;
}

bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// The demo run as a child of the test, its output in a file.
class DemoRun {
 public:
  // `user`: run it as that uid (through setpriv), so that it builds its
  // namespaces inside a user namespace.
  DemoRun(std::vector<std::string> programArgs, std::optional<uid_t> user) {
    std::vector<std::string> argv;
    if (user) {
      argv = {"setpriv", "--reuid=" + std::to_string(*user), "--regid=" + std::to_string(*user), "--clear-groups"};
    }
    argv.insert(argv.end(), {TALPEX_DEMO_PROGRAM, "--", kStandIn, build_settings::apiHost});
    argv.insert(argv.end(), programArgs.begin(), programArgs.end());
    _process = std::make_unique<testkit::ChildProcess>(argv, _dir.file("demo.out"));
  }

  std::string output() const { return testkit::readFile(_dir / "demo.out"); }
  testkit::ChildProcess& process() { return *_process; }

  // Waits (real time) until the output holds `text`.
  bool waitForOutput(const std::string& text, std::chrono::seconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (output().find(text) != std::string::npos) return true;
      if (!_process->running()) return output().find(text) != std::string::npos;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // The demo's home, from the run folder the program was given.
  fs::path home() const { return fs::path(after(output(), "stand-in: env TALPEX_RUN_DIR=").value_or("/")).parent_path(); }
  pid_t programPid() const { return std::stoi(after(output(), "stand-in: pid ").value_or("0")); }

 private:
  testkit::TempDir _dir{"talpex-demo-test"};
  std::unique_ptr<testkit::ChildProcess> _process;
};

// Nothing of the demo left: no program, no worker side, no home.
void expectGone(DemoRun& run, pid_t program) {
  const fs::path home = run.home();
  EXPECT_FALSE(alive(program)) << "the program outlived the demo";
  for (const char* name : {"svc_host", "TalpexService", "xray"}) {
    EXPECT_TRUE(testkit::pidsRunning(home / "bin" / name).empty()) << name << " outlived the demo";
  }
  EXPECT_FALSE(fs::exists(home)) << "the home " << home << " is left";
}

// Whether this machine lets an unprivileged user make the demo's namespaces.
bool userNamespacesAllowed(uid_t user) {
  const std::string id = std::to_string(user);
  return testkit::runCommand({"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups",
                              "/usr/bin/unshare", "--user", "--net", "--mount", "/bin/true"})
             .status == 0;
}

class DemoUp : public ::testing::TestWithParam<std::optional<uid_t>> {};

}  // namespace

TEST_P(DemoUp, RunsTheProgramBesideTheWorkerSideInAPrivateNamespaceAndEndsCleanlyOnSigterm) {
  if (GetParam() && !userNamespacesAllowed(*GetParam())) GTEST_SKIP() << "this kernel refuses unprivileged user namespaces";
  DemoRun run({"wait"}, GetParam());
  ASSERT_TRUE(run.waitForOutput("stand-in: ready")) << run.output();
  const std::string output = run.output();
  const pid_t program = run.programPid();
  const fs::path home = run.home();

  // Up: the program, svc_host and the worker beside it, from the home's bin/.
  EXPECT_NE(output.find("demo: sign in as demo@talpex.example / demo1234\n"), std::string::npos) << output;
  EXPECT_TRUE(alive(program));
  EXPECT_EQ(testkit::pidsRunning(home / "bin" / "svc_host").size(), 1u) << output;
  EXPECT_EQ(testkit::pidsRunning(home / "bin" / "TalpexService").size(), 1u) << output;

  // Its namespace: only lo, no route out, an outside dial fails; the backend
  // answers by name through the demo's hosts file.
  EXPECT_NE(fs::read_symlink("/proc/" + std::to_string(program) + "/ns/net"), fs::read_symlink("/proc/self/ns/net"));
  EXPECT_EQ(links(program), std::set<std::string>{"lo"});
  EXPECT_FALSE(hasDefaultRoute(program));
  EXPECT_NE(output.find("stand-in: outside dial failed"), std::string::npos) << output;
  EXPECT_NE(output.find("stand-in: backend reachable"), std::string::npos) << output;
  const std::string hosts = testkit::readFile("/proc/" + std::to_string(program) + "/root/etc/hosts");
  EXPECT_NE(hosts.find(std::string(build_settings::bootstrapCdnIps[0]) + "\t" + build_settings::apiHost + "\n"),
            std::string::npos)
      << hosts;
  EXPECT_EQ(testkit::readFile("/proc/" + std::to_string(program) + "/root/etc/resolv.conf"), "nameserver 127.0.0.1\n");
  EXPECT_EQ(testkit::readFile("/etc/hosts").find(build_settings::apiHost), std::string::npos)
      << "the hosts file of the machine changed";

  // The environment: the home's folders, GSettings in memory, no system bus,
  // the demo's authority.
  for (const auto& [name, value] : std::vector<std::pair<std::string, fs::path>>{
           {"XDG_CONFIG_HOME", home / "config"}, {"XDG_STATE_HOME", home / "state"},
           {"XDG_CACHE_HOME", home / "cache"}, {"TALPEX_LOG_DIR", home / "log"}}) {
    EXPECT_EQ(after(output, "stand-in: env " + name + "="), value.string()) << name;
  }
  EXPECT_EQ(after(output, "stand-in: env GSETTINGS_BACKEND="), "memory");
  EXPECT_EQ(after(output, "stand-in: env DBUS_SYSTEM_BUS_ADDRESS="), "unix:path=" + (home / "no-system-bus").string());
  EXPECT_NE(testkit::readFile(after(output, "stand-in: env SSL_CERT_FILE=").value_or("")).find("BEGIN CERTIFICATE"),
            std::string::npos);
  EXPECT_GT(fs::file_size(home / "config" / "talpex" / "rules" / "geosite.dat"), 0u);
  EXPECT_GT(fs::file_size(home / "config" / "talpex" / "rules" / "geoip.dat"), 0u);

  // SIGTERM reaches the program; the demo exits with its code.
  run.process().signal(SIGTERM);
  ASSERT_TRUE(run.process().waitForEnd(20s)) << run.output();
  EXPECT_EQ(run.process().exitCode(), 7) << run.output();
  EXPECT_NE(run.output().find("stand-in: terminated"), std::string::npos) << run.output();
  expectGone(run, program);
}

INSTANTIATE_TEST_SUITE_P(AsRootAndAsAUser, DemoUp, ::testing::Values(std::nullopt, std::optional<uid_t>(kNobody)),
                         [](const auto& info) { return info.param ? std::string("InAUserNamespace") : std::string("AsRoot"); });

TEST(Demo, EndsWithTheProgramAndItsExitCode) {
  DemoRun run({"exit", "3"}, std::nullopt);
  ASSERT_TRUE(run.process().waitForEnd(60s)) << run.output();
  EXPECT_EQ(run.process().exitCode(), 3) << run.output();
  EXPECT_NE(run.output().find("stand-in: exits 3"), std::string::npos) << run.output();
  expectGone(run, run.programPid());
}

TEST(Demo, SaysWhatOfTheSessionTheProgramCannotReach) {
  struct Case {
    const char* bus;  // DBUS_SESSION_BUS_ADDRESS; empty: unset
    const char* note;   // empty: none
    bool kept;
  };
  const std::vector<Case> cases{
      {"unix:abstract=/tmp/dbus-demo,guid=0123", "no tray (the session bus unix:abstract=/tmp/dbus-demo", false},
      {"unix:path=/run/user/0/bus", "", true},
      {"", "no tray (no session bus)", false},
  };
  for (const auto& c : cases) {
    testkit::ScopedEnvironment environment;
    *c.bus ? environment.set("DBUS_SESSION_BUS_ADDRESS", c.bus) : environment.unset("DBUS_SESSION_BUS_ADDRESS");
    environment.unset("XDG_RUNTIME_DIR");
    environment.set("DISPLAY", ":97");  // no socket file: /tmp/.X11-unix/X97
    DemoRun run({"exit", "0"}, std::nullopt);
    ASSERT_TRUE(run.process().waitForEnd(60s)) << run.output();
    const std::string output = run.output();
    EXPECT_NE(output.find("demo: the display :97 has no socket file /tmp/.X11-unix/X97"), std::string::npos) << output;
    const auto seen = after(output, "stand-in: env DBUS_SESSION_BUS_ADDRESS=");
    if (c.kept) {
      EXPECT_EQ(output.find("no tray"), std::string::npos) << output;
      EXPECT_EQ(seen, c.bus);
    } else {
      EXPECT_NE(output.find(std::string("demo: ") + c.note), std::string::npos) << output;
      EXPECT_EQ(seen, "unix:path=" + (run.home() / "no-session-bus").string()) << "the program is given a dead bus";
    }
  }
}

TEST(ScriptsRun, WithoutADisplayNamesTheVirtualOneAndExitsTwo) {
  // Exits before it sets anything up or builds.
  const auto result = testkit::runCommand(
      {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
       "TALPEX_BUILD_DIR=/nonexistent/build", "/bin/bash", "-c", std::string(TALPEX_SOURCE_DIR) + "/scripts/run 2>&1"});
  EXPECT_EQ(result.status, 2) << result.output;
  EXPECT_NE(result.output.find("no display"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("\nxvfb-run -a scripts/run\n"), std::string::npos) << result.output;
}
