// talpex-demo as scripts/run starts it, headless: the stack comes up in
// private namespaces (as root directly, and for an unprivileged user inside
// a user namespace), the program sees only `lo`, no route out and the demo's
// environment, and every stop leaves no process and no home behind. The
// program is the real desktop program once it is built, else a shell
// stand-in (which also reports its exit code and environment back).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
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
#include "testing/worker_layout.h"

namespace talpex_demo_itest {

using namespace talpex;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string kStandIn = std::string(TALPEX_SOURCE_DIR) + "/tests/testing/demo/data/stand_in_program.sh";
const std::string kDesktopProgram = TALPEX_DESKTOP_PROGRAM;
constexpr uid_t kNobody = 65534;
// Outside every demo address, in a range never routed on the Internet: a
// dial there can only fail for want of a route.
constexpr const char* kOutsideAddress = "198.18.0.1";

// One line of the demo's output after `prefix`, up to the line's end.
std::optional<std::string> after(const std::string& output, const std::string& prefix) {
  const auto at = output.find(prefix);
  if (at == std::string::npos) return std::nullopt;
  const auto start = at + prefix.size();
  return output.substr(start, output.find('\n', start) - start);
}

std::string procFile(pid_t pid, const std::string& name) {
  return testkit::readFile("/proc/" + std::to_string(pid) + "/" + name);
}

// The interface names of a process's network namespace (/proc/<pid>/net/dev).
std::set<std::string> links(pid_t pid) {
  std::istringstream dev(procFile(pid, "net/dev"));
  std::set<std::string> names;
  std::string line;
  for (int skip = 0; skip < 2 && std::getline(dev, line); ++skip) {
  }
  while (std::getline(dev, line)) {
    std::string name = line.substr(0, line.find(':'));
    name.erase(0, name.find_first_not_of(' '));
    names.insert(name);
  }
  return names;
}

constexpr unsigned long kRejectRoute = 0x0200;  // RTF_REJECT: the kernel's own "unreachable" entry

// Whether a process's namespace has a default route, IPv4 or IPv6, that
// leads anywhere.
bool hasDefaultRoute(pid_t pid) {
  std::istringstream v4(procFile(pid, "net/route"));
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
  std::istringstream v6(procFile(pid, "net/ipv6_route"));
  while (std::getline(v6, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f(9);
    for (auto& field : f) fields >> field;
    if (f[0] == std::string(32, '0') && f[1] == "00" && !(std::stoul(f[8], nullptr, 16) & kRejectRoute)) return true;
  }
  return false;
}

// A TCP dial from the network namespace of `pid` (a thread of this test
// joins it for the dial): 0 when it connected, else the errno.
int dialFrom(pid_t pid, const std::string& address, unsigned port) {
  int result = -1;
  std::thread dialer([&] {
    const int ns = ::open(("/proc/" + std::to_string(pid) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
    if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0) {
      result = errno;
      if (ns >= 0) ::close(ns);
      return;
    }
    ::close(ns);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval limit{3, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    result = ::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0 ? 0 : errno;
    ::close(fd);
  });
  dialer.join();
  return result;
}

// The environment a process was started with.
std::map<std::string, std::string> environmentOf(pid_t pid) {
  std::map<std::string, std::string> out;
  std::istringstream entries(procFile(pid, "environ"));
  for (std::string entry; std::getline(entries, entry, '\0');) {
    const auto equals = entry.find('=');
    if (equals != std::string::npos) out[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  return out;
}

// The processes whose parent is `parent`.
std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = testkit::readFile(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    fields >> state >> ppid;
    if (ppid == parent) out.push_back(std::stoi(name));
  }
  return out;
}

std::string exeOf(pid_t pid) {
  std::error_code ec;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
}

// The program the demo runs in these tests: the built desktop program, else
// the stand-in.
bool realProgram() { return !kDesktopProgram.empty(); }

// What another user runs: the demo, its worker side (the demo copies it
// from beside itself) and the program with the libraries it loads, copied
// into a folder that user may read, since the checkout may lie in one they
// cannot enter (a CI clone in a 0700 folder).
class DemoKit {
 public:
  explicit DemoKit(const std::string& program) {
    ::chmod(_dir.path().c_str(), 0755);
    fs::copy_file(TALPEX_DEMO_PROGRAM, demo());
    const auto built = testkit::WorkerLayout::Programs::built();
    const auto here = testkit::WorkerLayout::Programs::in(_dir.path());
    fs::copy_file(built.host, here.host);
    fs::copy_file(built.worker, here.worker);
    fs::copy_file(built.core, here.core);
    fs::copy_file(program, copyOf(program));
    if (realProgram()) {
      std::istringstream libraries(TALPEX_DESKTOP_LIBRARIES);
      for (std::string library; std::getline(libraries, library, ':');) {
        fs::copy_file(library, _dir / fs::path(library).filename());
      }
    }
  }

  fs::path demo() const { return _dir / "talpex-demo"; }
  fs::path copyOf(const std::string& original) const { return _dir / fs::path(original).filename(); }
  const fs::path& folder() const { return _dir.path(); }

 private:
  testkit::TempDir _dir{"talpex-demo-kit"};
};

// The demo run as a child of the test, its output in a file. Its own
// runtime folder (the program's single-instance lock lives there), owned by
// the user it runs as; the real program draws offscreen.
class DemoRun {
 public:
  // `user`: run it as that uid (through setpriv), from a DemoKit, so that it
  // builds its namespaces inside a user namespace.
  DemoRun(const std::string& program, std::vector<std::string> programArgs, std::optional<uid_t> user = {}) {
    if (user && ::chown(_runtime.path().c_str(), *user, *user) != 0) throw std::runtime_error("cannot chown");
    testkit::ScopedEnvironment environment;
    environment.set("XDG_RUNTIME_DIR", _runtime.path().string());
    environment.set("QT_QPA_PLATFORM", "offscreen");
    std::vector<std::string> argv;
    std::string command = program;
    if (user) {
      _kit = std::make_unique<DemoKit>(program);
      _demo = _kit->demo().string();
      command = _kit->copyOf(program).string();
      // The kit's copies of the program's own libraries come before the build's.
      environment.set("LD_LIBRARY_PATH", _kit->folder().string());
      argv = {"setpriv", "--reuid=" + std::to_string(*user), "--regid=" + std::to_string(*user), "--clear-groups"};
    }
    argv.insert(argv.end(), {_demo, "--", command});
    argv.insert(argv.end(), programArgs.begin(), programArgs.end());
    _process = std::make_unique<testkit::ChildProcess>(argv, _dir.file("demo.out"));
  }

  std::string output() const { return testkit::readFile(_dir / "demo.out"); }
  testkit::ChildProcess& process() { return *_process; }
  const fs::path& runtimeDir() const { return _runtime.path(); }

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

  // The program the demo started, once it runs its own image (neither the
  // demo's nor svc_host's); 0 when none came within the limit.
  pid_t waitForProgram(std::chrono::seconds limit = 30s) {
    const std::string demo = fs::canonical(_demo).string();
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end && _process->running()) {
      for (const pid_t child : childrenOf(_process->pid())) {
        const std::string exe = exeOf(child);
        if (!exe.empty() && exe != demo && fs::path(exe).filename() != "svc_host") return child;
      }
      std::this_thread::sleep_for(20ms);
    }
    return 0;
  }

 private:
  testkit::TempDir _dir{"talpex-demo-test"};
  testkit::TempDir _runtime{"talpex-demo-runtime"};
  std::unique_ptr<DemoKit> _kit;
  std::string _demo = TALPEX_DEMO_PROGRAM;
  std::unique_ptr<testkit::ChildProcess> _process;
};

// The demo's home, from the run folder its programs are given.
fs::path homeOf(const std::map<std::string, std::string>& environment) {
  const auto run = environment.find("TALPEX_RUN_DIR");
  return run == environment.end() ? fs::path() : fs::path(run->second).parent_path();
}

// Nothing of the demo left: no program, no worker side, no home.
void expectGone(pid_t program, const fs::path& home) {
  ASSERT_FALSE(home.empty());
  EXPECT_FALSE(testkit::processAlive(program)) << "the program outlived the demo";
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
  if (GetParam() && !userNamespacesAllowed(*GetParam())) {
    GTEST_SKIP() << "this kernel refuses unprivileged user namespaces";
  }
  DemoRun run(realProgram() ? kDesktopProgram : kStandIn,
              realProgram() ? std::vector<std::string>{} : std::vector<std::string>{"wait"}, GetParam());
  ASSERT_TRUE(run.waitForOutput("demo: sign in as demo@talpex.example / demo1234\n")) << run.output();
  const pid_t program = run.waitForProgram();
  ASSERT_NE(program, 0) << run.output();
  if (!realProgram()) {
    ASSERT_TRUE(run.waitForOutput("stand-in: ready")) << run.output();
  }
  const auto environment = environmentOf(program);
  const fs::path home = homeOf(environment);
  ASSERT_FALSE(home.empty()) << run.output();

  // Up: the program, svc_host and the worker beside it, from the home's bin/.
  EXPECT_TRUE(testkit::processAlive(program)) << run.output();
  EXPECT_EQ(testkit::pidsRunning(home / "bin" / "svc_host").size(), 1u) << run.output();
  EXPECT_EQ(testkit::pidsRunning(home / "bin" / "TalpexService").size(), 1u) << run.output();

  // Its namespace: only lo and no route out, so an outside dial finds no
  // route; the backend answers on the build's first edge address; the names
  // come from the demo's hosts file, and nothing changed the machine's.
  EXPECT_NE(fs::read_symlink("/proc/" + std::to_string(program) + "/ns/net"), fs::read_symlink("/proc/self/ns/net"));
  ASSERT_EQ(links(program), std::set<std::string>{"lo"});
  ASSERT_FALSE(hasDefaultRoute(program));
  EXPECT_EQ(dialFrom(program, kOutsideAddress, 443), ENETUNREACH);
  EXPECT_EQ(dialFrom(program, build_settings::bootstrapCdnIps[0], 443), 0) << run.output();
  const std::string hosts = procFile(program, "root/etc/hosts");
  EXPECT_NE(hosts.find(std::string(build_settings::bootstrapCdnIps[0]) + "\t" + build_settings::apiHost + "\n"),
            std::string::npos)
      << hosts;
  EXPECT_EQ(procFile(program, "root/etc/resolv.conf"), "nameserver 127.0.0.1\n");
  EXPECT_EQ(testkit::readFile("/etc/hosts").find(build_settings::apiHost), std::string::npos)
      << "the hosts file of the machine changed";

  // The environment: the home's folders, the runtime folder kept, GSettings
  // in memory, no system bus, the demo's authority; stand-in rule data.
  for (const auto& [name, value] : std::vector<std::pair<std::string, fs::path>>{
           {"XDG_CONFIG_HOME", home / "config"},
           {"XDG_STATE_HOME", home / "state"},
           {"XDG_CACHE_HOME", home / "cache"},
           {"TALPEX_RUN_DIR", home / "run"},
           {"TALPEX_LOG_DIR", home / "log"},
           {"XDG_RUNTIME_DIR", run.runtimeDir()},
           {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (home / "no-system-bus").string()}}) {
    EXPECT_EQ(environment.count(name) ? environment.at(name) : "(unset)", value.string()) << name;
  }
  EXPECT_EQ(environment.count("GSETTINGS_BACKEND") ? environment.at("GSETTINGS_BACKEND") : "", "memory");
  const std::string authority = environment.count("SSL_CERT_FILE") ? environment.at("SSL_CERT_FILE") : "";
  EXPECT_EQ(fs::path(authority).parent_path(), home);
  EXPECT_NE(testkit::readFile(authority).find("BEGIN CERTIFICATE"), std::string::npos) << authority;
  EXPECT_GT(fs::file_size(home / "config" / "talpex" / "rules" / "geosite.dat"), 0u);
  EXPECT_GT(fs::file_size(home / "config" / "talpex" / "rules" / "geoip.dat"), 0u);

  // SIGTERM reaches the program; the demo exits with its code.
  run.process().signal(SIGTERM);
  ASSERT_TRUE(run.process().waitForEnd(30s)) << run.output();
  if (!realProgram()) {
    EXPECT_EQ(run.process().exitCode(), 7) << run.output();
    EXPECT_NE(run.output().find("stand-in: terminated"), std::string::npos) << run.output();
  }
  expectGone(program, home);
}

INSTANTIATE_TEST_SUITE_P(AsRootAndAsAUser, DemoUp, ::testing::Values(std::nullopt, std::optional<uid_t>(kNobody)),
                         [](const auto& info) {
                           return info.param ? std::string("InAUserNamespace") : std::string("AsRoot");
                         });

TEST(Demo, EndsWithTheProgramAndItsExitCode) {
  DemoRun run(kStandIn, {"exit", "3"});
  ASSERT_TRUE(run.process().waitForEnd(60s)) << run.output();
  EXPECT_EQ(run.process().exitCode(), 3) << run.output();
  EXPECT_NE(run.output().find("stand-in: exits 3"), std::string::npos) << run.output();
  const fs::path home = fs::path(after(run.output(), "stand-in: env TALPEX_RUN_DIR=").value_or("")).parent_path();
  expectGone(std::stoi(after(run.output(), "stand-in: pid ").value_or("0")), home);
}

TEST(Demo, WithoutTheProgramSaysSoAndExitsOne) {
  testkit::TempDir dir{"talpex-demo-missing"};
  const std::string missing = dir.file("no-such-program");
  DemoRun run(missing, {});
  ASSERT_TRUE(run.process().waitForEnd(60s)) << run.output();
  EXPECT_EQ(run.process().exitCode(), 1) << run.output();
  EXPECT_NE(run.output().find("demo: cannot run " + missing + ": no such program\n"), std::string::npos)
      << run.output();
}

TEST(Demo, SaysWhatOfTheSessionTheProgramCannotReach) {
  struct Case {
    const char* bus;   // DBUS_SESSION_BUS_ADDRESS; empty: unset
    const char* note;  // empty: none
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
    environment.set("DISPLAY", ":97");     // no socket file: /tmp/.X11-unix/X97
    DemoRun run(kStandIn, {"exit", "0"});  // its runtime folder has no bus
    ASSERT_TRUE(run.process().waitForEnd(60s)) << run.output();
    const std::string output = run.output();
    EXPECT_NE(output.find("demo: the display :97 has no socket file /tmp/.X11-unix/X97"), std::string::npos) << output;
    const auto seen = after(output, "stand-in: env DBUS_SESSION_BUS_ADDRESS=");
    const fs::path home = fs::path(after(output, "stand-in: env TALPEX_RUN_DIR=").value_or("")).parent_path();
    if (c.kept) {
      EXPECT_EQ(output.find("no tray"), std::string::npos) << output;
      EXPECT_EQ(seen, c.bus);
    } else {
      EXPECT_NE(output.find(std::string("demo: ") + c.note), std::string::npos) << output;
      EXPECT_EQ(seen, "unix:path=" + (home / "no-session-bus").string()) << "the program is given a dead bus";
    }
  }
}

TEST(ScriptsRun, WithoutADisplayNamesTheVirtualOneAndExitsTwo) {
  // Exits before it builds anything.
  const auto result = testkit::runCommand({"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u",
                                           "QT_QPA_PLATFORM", "TALPEX_BUILD_DIR=/nonexistent/build", "/bin/bash", "-c",
                                           std::string(TALPEX_SOURCE_DIR) + "/scripts/run 2>&1"});
  EXPECT_EQ(result.status, 2) << result.output;
  EXPECT_NE(result.output.find("no display"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("\nxvfb-run -a scripts/run\n"), std::string::npos) << result.output;
}

}  // namespace talpex_demo_itest
