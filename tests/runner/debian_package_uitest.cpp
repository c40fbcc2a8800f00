// The Debian package made from this build (package.build makes it once,
// with its install tree): its fields and contents, its maintainer scripts
// run by dpkg in a root of their own, its unit, lintian's report, and the
// libraries its program loads against what it depends on.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include "testing/child_process.h"
#include "testing/dbus_mock.h"
#include "testing/scoped_environment.h"
#include "testing/temp_dir.h"
#include "tests/runner/install_tree_files.h"
#include "tests/runner/program_fixture.h"

namespace talpex::runnertest {
namespace debian_package_uitest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using install_tree_files::lineStarting;

const fs::path kPackageDir = TALPEX_PACKAGE_DIR;
const fs::path kTree = kPackageDir / "tree";
const std::string kUnit = "TalpexService.service";
const std::string kSocket = "TalpexService.socket";

fs::path builtPackage() {
  if (fs::is_directory(kPackageDir)) {
    for (const auto& entry : fs::directory_iterator(kPackageDir)) {
      if (entry.path().extension() == ".deb") return entry.path();
    }
  }
  ADD_FAILURE() << "no package in " << kPackageDir << ": run the package.build test first";
  return {};
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The package names of a Depends-like field: every alternative, without
// versions or architecture.
std::set<std::string> packageNames(const std::string& field) {
  std::set<std::string> names;
  static const std::regex name(R"((?:^|[,|])\s*([a-z0-9][a-z0-9+.-]+))");
  for (auto it = std::sregex_iterator(field.begin(), field.end(), name); it != std::sregex_iterator(); ++it) {
    names.insert((*it)[1].str());
  }
  return names;
}

TEST(DebianPackage, ItListsItsDependenciesAndHoldsTheInstallTree) {
  const fs::path deb = builtPackage();
  ASSERT_FALSE(deb.empty());
  const std::string info = testkit::runCommand({"/usr/bin/dpkg-deb", "--info", deb.string()}).output;
  EXPECT_EQ(lineStarting(info, " Package: "), "talpex");
  // The product's version, the build number as the package's revision.
  EXPECT_EQ(lineStarting(info, " Version: "), std::string(TALPEX_VERSION) + "-" + TALPEX_BUILD_NUMBER);
  const std::string depends = lineStarting(info, " Depends: ");
  // The libraries dpkg-shlibdeps found, and what Qt loads by name.
  for (const char* dependency : {"libc6", "libqt6quick6", "libqt6widgets6", "libssl3", "libqt6svg6",
                                 "qml6-module-qtquick-controls", "fonts-materialdesignicons-webfont"}) {
    EXPECT_TRUE(packageNames(depends).contains(dependency)) << dependency << " in " << depends;
  }
  EXPECT_EQ(depends.find("talpex"), std::string::npos) << "its own libraries are inside it: " << depends;
  for (const char* script : {"postinst", "prerm", "postrm"}) {
    EXPECT_TRUE(std::regex_search(info, std::regex(std::string(R"(\*\s+)") + script + "\\s"))) << script << info;
  }
  // The description says what the package holds, in lines a terminal shows whole.
  const std::string description = testkit::runCommand({"/usr/bin/dpkg-deb", "--field", deb.string(), "Description"}).output;
  for (const auto& line : lines(description)) EXPECT_LT(line.size(), 80u) << line;
  for (const char* part : {"desktop program", "background service", "root", "installed apart"}) {
    EXPECT_NE(description.find(part), std::string::npos) << part << " in " << description;
  }

  // Unpacked, it is the install tree: the same files, the same unit and entry.
  testkit::TempDir work{"talpex-package"};
  ASSERT_EQ(testkit::runCommand({"/usr/bin/dpkg-deb", "-x", deb.string(), (work / "unpacked").string()}).status, 0);
  EXPECT_EQ(install_tree_files::under(work / "unpacked"), install_tree_files::under(kTree));
  for (const char* text : {"usr/lib/systemd/system/TalpexService.service", "usr/lib/systemd/system/TalpexService.socket",
                           "usr/share/applications/talpex.desktop"}) {
    EXPECT_EQ(testkit::readFile(work / "unpacked" / text), testkit::readFile(kTree / text)) << text;
  }
  // Its changelog's entry is this version's.
  const auto changelog = testkit::runCommand({"/bin/gzip", "-dc", (kTree / "usr/share/doc/talpex/changelog.Debian.gz").string()});
  EXPECT_TRUE(changelog.output.starts_with("talpex (" + lineStarting(info, " Version: ") + ") ")) << changelog.output;
}

// dpkg itself, in a root of its own (--root, the scripts run with DPKG_ROOT
// and without a chroot), with systemd's helper keeping the unit's links and
// state there. systemd does not run here, so the scripts' starts and stops
// are skipped as they are on any machine without it.
class ScratchRoot {
 public:
  ScratchRoot() {
    for (const char* d : {"var/lib/dpkg/info", "var/lib/dpkg/updates", "var/lib/dpkg/triggers", "etc", "var/log"}) {
      fs::create_directories(root / d);
    }
    testkit::writeFile(root / "var/lib/dpkg/status", "");
    _env.set("PATH", "/usr/sbin:/usr/bin:/sbin:/bin");
  }
  // dpkg's status and output.
  testkit::CommandResult dpkg(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"/usr/bin/dpkg", "--root=" + root.string(), "--force-script-chrootless",
                                  "--force-depends", "--force-not-root"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testkit::runCommand(argv);
  }
  // The socket's link in sockets.target.wants: it listens from boot on and
  // starts the service at the first connection.
  fs::path socketLink() const { return root / "etc/systemd/system/sockets.target.wants" / kSocket; }
  bool enabled() const { return fs::is_symlink(socketLink()); }
  // Whether the service itself starts at boot (it never should).
  bool serviceAtBoot() const { return fs::exists(root / "etc/systemd/system/multi-user.target.wants" / kUnit); }
  // Whether systemd's helper still holds state of either unit.
  bool helperState() const {
    for (const auto& unit : {kUnit, kSocket}) {
      if (fs::exists(root / "var/lib/systemd/deb-systemd-helper-enabled" / (unit + ".dsh-also")) ||
          fs::exists(root / "var/lib/systemd/deb-systemd-helper-masked" / unit)) {
        return true;
      }
    }
    return false;
  }
  bool masked() const {
    return fs::is_symlink(root / "etc/systemd/system" / kUnit) || fs::is_symlink(root / "etc/systemd/system" / kSocket);
  }

  testkit::TempDir dir{"talpex-dpkg-root"};
  fs::path root = dir / "root";

 private:
  testkit::ScopedEnvironment _env;
};

TEST(DebianPackage, ItsScriptsKeepTheServiceEnabledAcrossRemovalAndUpgradeUntilPurge) {
  const fs::path deb = builtPackage();
  ASSERT_FALSE(deb.empty());
  ScratchRoot scratch;
  struct Step {
    std::string what;
    std::vector<std::string> args;  // dpkg's; none: the administrator's step below
    bool enabled;
    bool helperState;
  };
  // An administrator's `systemctl disable` (of either unit): the socket's
  // link goes, the helper's state stays.
  const auto adminDisables = [&] { fs::remove(scratch.socketLink()); };
  const std::vector<Step> steps = {
      {"install", {"--install", deb.string()}, true, true},
      {"upgrade", {"--install", deb.string()}, true, true},
      // Removed, the unit's file goes and its link with the helper's state
      // stays, so that a reinstall enables it as it was.
      {"remove", {"--remove", "talpex"}, true, true},
      {"reinstall", {"--install", deb.string()}, true, true},
      {"administrator disables", {}, false, true},
      {"upgrade keeps the disable", {"--install", deb.string()}, false, true},
      {"remove", {"--remove", "talpex"}, false, true},
      {"reinstall keeps the disable", {"--install", deb.string()}, false, true},
      {"purge", {"--purge", "talpex"}, false, false},
      {"install after purge", {"--install", deb.string()}, true, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.args.empty()) {
      adminDisables();
    } else {
      const auto result = scratch.dpkg(step.args);
      ASSERT_EQ(result.status, 0) << result.output;
    }
    EXPECT_EQ(scratch.enabled(), step.enabled);
    EXPECT_EQ(scratch.helperState(), step.helperState);
    EXPECT_FALSE(scratch.masked());
    EXPECT_FALSE(scratch.serviceAtBoot());
  }
  // Purge takes the service's log folder too.
  fs::create_directories(scratch.root / "var/log/talpex");
  testkit::writeFile(scratch.root / "var/log/talpex/svc_host.log", "x");
  ASSERT_EQ(scratch.dpkg({"--purge", "talpex"}).status, 0);
  EXPECT_FALSE(fs::exists(scratch.root / "var/log/talpex"));
  EXPECT_FALSE(fs::exists(scratch.socketLink()));
}

TEST(DebianPackage, TheUnitsPassVerifyAndTheServicesExposureIsBelowSix) {
  ASSERT_FALSE(builtPackage().empty());
  const fs::path unit = kTree / "usr/lib/systemd/system" / kUnit;
  const std::string text = testkit::readFile(unit);
  const std::string program = lineStarting(text, "ExecStart=");
  ASSERT_EQ(program, "/usr/libexec/talpex/svc_host");
  // The socket the worker's clients connect to starts the service.
  const std::string socket = testkit::readFile(kTree / "usr/lib/systemd/system" / kSocket);
  EXPECT_EQ(lineStarting(socket, "ListenStream="), "/run/talpex/TalpexService");
  EXPECT_EQ(lineStarting(socket, "SocketMode="), "0666");
  // Verified as they are but for the program, which is in the tree, not yet
  // at its place; the Documentation= manual page is the tree's.
  testkit::TempDir dir{"talpex-unit"};
  testkit::writeFile(dir / kUnit, std::regex_replace(text, std::regex("ExecStart=" + program),
                                                     "ExecStart=" + (kTree / program.substr(1)).string()));
  testkit::writeFile(dir / kSocket, socket);
  testkit::ScopedEnvironment env;
  env.set("MANPATH", (kTree / "usr/share/man").string());
  const auto verify = testkit::runCommand({"/usr/bin/systemd-analyze", "verify", dir.file(kUnit), dir.file(kSocket)});
  EXPECT_EQ(verify.status, 0) << verify.output;
  const auto security = testkit::runCommand({"/usr/bin/systemd-analyze", "security", "--offline=yes", unit.string()});
  std::smatch m;
  ASSERT_TRUE(std::regex_search(security.output, m, std::regex(R"(Overall exposure level for \S+: (\d+\.\d))")))
      << security.output;
  EXPECT_LT(std::stod(m[1].str()), 6.0) << security.output;
}

// lintian's report: no error, no warning, and exactly the information tags
// the package notes explain (docs/debian-package.md). lintian is taken from
// PATH; it ends with 0 only when nothing reached --fail-on, and with 2 when it
// could not check the package at all, whatever it printed before.
TEST(DebianPackage, LintianFindsNoErrorAndNoWarning) {
  const fs::path deb = builtPackage();
  ASSERT_FALSE(deb.empty());
  const std::string lintian = testkit::ChildProcess::find("lintian");
  ASSERT_FALSE(lintian.empty()) << "lintian is not installed (scripts/setup installs it)";
  const auto report = testkit::runCommand({lintian, "--fail-on", "error,warning", "--info", "--display-info",
                                           "--tag-display-limit", "0", deb.string()});
  EXPECT_EQ(report.status, 0) << report.output;
  const std::set<std::string> explained = {
      "binary-has-unneeded-section",
      "package-supports-alternative-init-but-no-init.d-script",
      "spelling-error-in-binary",
  };
  std::set<std::string> reported;
  const std::regex tag(R"(^([EWIXP]): talpex[^:]*: (\S+))");
  for (const auto& line : lines(report.output)) {
    std::smatch m;
    if (!std::regex_search(line, m, tag)) continue;
    if (m[1] == "I") {
      reported.insert(m[2].str());
      EXPECT_TRUE(explained.contains(m[2].str())) << "not in the package notes: " << line;
    } else if (m[1] == "E" || m[1] == "W") {
      ADD_FAILURE() << line;
    }
  }
  // A tag that is no longer reported leaves the notes explaining what is not there.
  for (const auto& name : explained) EXPECT_TRUE(reported.contains(name)) << name << " is no longer reported: " << report.output;
}

// The copyright file's patterns, as the machine-readable format matches
// them against the package's paths ('*' any run of characters, '/' too;
// '?' one): each names something, or its licence covers nothing.
TEST(DebianPackage, EachCopyrightPatternMatchesAFileOfThePackage) {
  ASSERT_FALSE(builtPackage().empty());
  const std::set<std::string> files = install_tree_files::under(kTree);
  const std::string text = testkit::readFile(kTree / "usr/share/doc/talpex/copyright");
  std::vector<std::string> patterns;
  bool inFiles = false;
  for (const auto& line : lines(text)) {
    if (line.starts_with("Files:")) {
      inFiles = true;
    } else if (!line.starts_with(" ")) {
      inFiles = false;
    }
    if (!inFiles) continue;
    std::istringstream words(line.starts_with("Files:") ? line.substr(6) : line);
    for (std::string word; words >> word;) patterns.push_back(word);
  }
  ASSERT_FALSE(patterns.empty()) << text;
  for (const auto& pattern : patterns) {
    const std::string expression = std::regex_replace(
        std::regex_replace(std::regex_replace(pattern, std::regex(R"([.+^$()\[\]{}|\\])"), R"(\$&)"), std::regex(R"(\*)"),
                           ".*"),
        std::regex(R"(\?)"), ".");
    const std::regex match(expression);
    EXPECT_TRUE(std::any_of(files.begin(), files.end(), [&](const std::string& f) { return std::regex_match(f, match); }))
        << pattern << " matches no file of the package";
  }
}

// The manual page's OPTIONS are the program's own (--help), and its FILES
// name the log the program writes as a user.
TEST(DebianPackage, TheManualPageListsTheOptionsTheProgramTakes) {
  ASSERT_FALSE(builtPackage().empty());
  const auto page = testkit::runCommand({"/bin/gzip", "-dc", (kTree / "usr/share/man/man1/Talpex.1.gz").string()});
  ASSERT_EQ(page.status, 0);
  // roff writes a minus sign as "\-".
  const std::string text = std::regex_replace(page.output, std::regex(R"(\\-)"), "-");
  const auto section = [&](const std::string& name) {
    const auto start = text.find("\n.SH " + name + "\n");
    if (start == std::string::npos) return std::string();
    return text.substr(start, text.find("\n.SH ", start + 1) - start);
  };
  const std::string options = section("OPTIONS");
  ASSERT_FALSE(options.empty()) << text;
  const auto help = testkit::runCommand({(kTree / "usr/bin/Talpex").string(), "--help"});
  ASSERT_EQ(help.status, 0) << help.output;
  std::set<std::string> listed;
  static const std::regex option(R"((?:^|[ ,])(--?[A-Za-z][A-Za-z0-9-]*))");
  for (const auto& line : lines(help.output)) {
    if (!line.starts_with("  ")) continue;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), option); it != std::sregex_iterator(); ++it) {
      listed.insert((*it)[1].str());
    }
  }
  ASSERT_FALSE(listed.empty()) << help.output;
  for (const auto& name : listed) EXPECT_NE(options.find(name), std::string::npos) << name << " is not in " << options;
  const std::string files = section("FILES");
  EXPECT_NE(files.find("~/.local/state/talpex/ui.log"), std::string::npos) << files;
}

// The installed packages this machine's dpkg knows, each with the packages
// its Depends and Pre-Depends name and the virtual names it provides.
struct InstalledPackages {
  InstalledPackages() {
    // Tab-separated: a field's alternatives are separated by '|'.
    const auto out = testkit::runCommand({"/usr/bin/dpkg-query", "-W", "-f",
                                          "${db:Status-Abbrev}\t${Package}\t${Depends}, ${Pre-Depends}\t${Provides}\n"})
                         .output;
    for (const auto& line : lines(out)) {
      std::vector<std::string> fields;
      std::istringstream in(line);
      for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
      // An empty last field (no Provides) is not read as a field.
      if (fields.size() < 3 || !fields[0].starts_with("ii")) continue;
      depends[fields[1]] = packageNames(fields[2]);
      if (fields.size() < 4) continue;
      for (const auto& virtualName : packageNames(fields[3])) providers[virtualName].insert(fields[1]);
    }
  }
  // `names` and everything they pull in, through their dependencies and
  // through whoever provides a virtual name among them.
  std::set<std::string> closure(const std::set<std::string>& names) const {
    std::set<std::string> seen;
    std::vector<std::string> work(names.begin(), names.end());
    while (!work.empty()) {
      const std::string name = work.back();
      work.pop_back();
      if (!seen.insert(name).second) continue;
      if (auto it = depends.find(name); it != depends.end()) work.insert(work.end(), it->second.begin(), it->second.end());
      if (auto it = providers.find(name); it != providers.end()) work.insert(work.end(), it->second.begin(), it->second.end());
    }
    return seen;
  }
  std::map<std::string, std::set<std::string>> depends;
  std::map<std::string, std::set<std::string>> providers;
};

// The shared objects a process has mapped, by path.
std::set<std::string> mappedLibraries(pid_t pid) {
  std::set<std::string> paths;
  const std::string maps = testkit::readFile("/proc/" + std::to_string(pid) + "/maps");
  const std::regex object(R"((/\S+\.so(?:\.[0-9.]+)?)\s*$)");
  for (const auto& line : lines(maps)) {
    std::smatch m;
    if (std::regex_search(line, m, object)) paths.insert(m[1].str());
  }
  return paths;
}

// The package that holds each path (dpkg -S), by path; a path under /usr that
// merged-/usr moved is looked up at its old place too.
std::map<std::string, std::string> owners(const std::set<std::string>& paths) {
  std::map<std::string, std::string> found;
  const auto ask = [&](const std::map<std::string, std::string>& asked) {
    std::vector<std::string> argv{"/usr/bin/dpkg", "-S"};
    for (const auto& [path, original] : asked) argv.push_back(path);
    const std::regex owner(R"(^([a-z0-9][a-z0-9+.-]+)(?::[a-z0-9]+)?: (/\S+)$)");
    for (const auto& line : lines(testkit::runCommand(argv).output)) {
      std::smatch m;
      if (std::regex_search(line, m, owner) && asked.contains(m[2].str())) found[asked.at(m[2].str())] = m[1].str();
    }
  };
  std::map<std::string, std::string> asked;
  for (const auto& p : paths) asked[p] = p;
  ask(asked);
  std::map<std::string, std::string> moved;
  for (const auto& p : paths) {
    if (!found.contains(p) && p.starts_with("/usr/")) moved[p.substr(4)] = p;
  }
  if (!moved.empty()) ask(moved);
  return found;
}

// Run from the package's tree as a user's session runs it, the program loads
// plugins that no library names: each must come from a package that
// Depends pulls in, or a machine without it shows the program without it
// (the SVG plugins draw the logo, the tray icon and the flags).
class RunningPackageTest : public ProgramFixture {
 protected:
  void expectEveryLibraryIsPulledIn(pid_t pid) {
    const auto depends = lineStarting(
        testkit::runCommand({"/usr/bin/dpkg-deb", "--field", builtPackage().string(), "Depends"}).output, "");
    const auto pulledIn = installed.closure(packageNames(depends));
    std::set<std::string> outside;
    for (const auto& path : mappedLibraries(pid)) {
      if (!path.starts_with(kTree.string() + "/")) outside.insert(path);
    }
    ASSERT_FALSE(outside.empty());
    const auto owned = owners(outside);
    for (const auto& path : outside) {
      SCOPED_TRACE(path);
      ASSERT_TRUE(owned.contains(path)) << "no package holds it";
      EXPECT_TRUE(pulledIn.contains(owned.at(path))) << owned.at(path) << " is not pulled in by " << depends;
    }
  }
  std::unique_ptr<testkit::ChildProcess> startInstalled() {
    env.unset("LD_LIBRARY_PATH");
    env.unset("QT_PLUGIN_PATH");
    env.unset("QML_IMPORT_PATH");
    env.unset("QML2_IMPORT_PATH");
    return std::make_unique<testkit::ChildProcess>(std::vector<std::string>{(kTree / "usr/bin/Talpex").string()},
                                                   home.file("program.log"));
  }
  bool firstFrame() {
    return eventually([&] { return log("program").find("login: first frame") != std::string::npos; }, 30s);
  }
  InstalledPackages installed;
};

TEST_F(RunningPackageTest, EveryLibraryTheRunningProgramMapsComesFromItsDependencies) {
  ASSERT_FALSE(builtPackage().empty());
  {
    SCOPED_TRACE("offscreen");
    env.set("QT_QPA_PLATFORM", "offscreen");
    auto program = startInstalled();
    ASSERT_TRUE(firstFrame()) << log("program");
    expectEveryLibraryIsPulledIn(program->pid());
    program->stop();
  }
  {
    SCOPED_TRACE("with a tray host");
    fs::remove(home / "program.log");
    env.set("QT_QPA_PLATFORM", "xcb");
    testkit::DbusMock watcher(TALPEX_SOURCE_DIR "/tests/runner/data/status_notifier_watcher.py",
                              "org.kde.StatusNotifierWatcher");
    env.set("DBUS_SESSION_BUS_ADDRESS", watcher.address());
    x->startWindowManager();
    auto program = startInstalled();
    ASSERT_TRUE(firstFrame()) << log("program");
    // The icon is on the tray once it registered there.
    ASSERT_TRUE(eventually([&] {
      return watcher.mock("/StatusNotifierWatcher", "GetMethodCalls", {"RegisterStatusNotifierItem"}).find("'") !=
             std::string::npos;
    })) << log("program");
    expectEveryLibraryIsPulledIn(program->pid());
    program->stop();
  }
}

}  // namespace
}  // namespace debian_package_uitest
}  // namespace talpex::runnertest
