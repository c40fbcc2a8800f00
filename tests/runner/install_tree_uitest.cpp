// The install tree made from this build: what `cmake --install` puts under
// a DESTDIR, and the installed program run from there (the package made of
// it: debian_package_uitest.cpp).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QString>

#include "app/core/runtime/json_read.h"
#include "testing/child_process.h"
#include "testing/dbus_mock.h"
#include "testing/net_namespace.h"
#include "testing/scoped_environment.h"
#include "testing/temp_dir.h"
#include "tests/runner/install_tree_files.h"
#include "tests/runner/program_fixture.h"

namespace talpex::runnertest {
namespace install_tree_uitest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kBuild = TALPEX_BINARY_DIR;
const fs::path kPrivateLibs = TALPEX_PRIVATE_LIBDIR;

using install_tree_files::lineStarting;

// `cmake --install` of this build under `destdir` with the package's prefix.
void installInto(const fs::path& destdir) {
  testkit::ScopedEnvironment env;
  env.set("DESTDIR", destdir.string());
  const auto result = testkit::runCommand({TALPEX_CMAKE, "--install", kBuild.string(), "--prefix", "/usr"});
  ASSERT_EQ(result.status, 0) << result.output;
}

// The RUNPATH of an ELF file, as readelf reads it ("" without one).
std::string runpathOf(const fs::path& file) {
  const auto out = testkit::runCommand({"/usr/bin/readelf", "-d", file.string()}).output;
  std::smatch m;
  return std::regex_search(out, m, std::regex(R"(\((?:RUNPATH|RPATH)\)\s+Library r(?:un)?path: \[([^\]]*)\])"))
             ? m[1].str()
             : "";
}

// The libraries an ELF file names (NEEDED), as readelf reads them.
std::set<std::string> neededOf(const fs::path& file) {
  const auto out = testkit::runCommand({"/usr/bin/readelf", "-d", file.string()}).output;
  std::set<std::string> needed;
  const std::regex entry(R"(\(NEEDED\)\s+Shared library: \[([^\]]*)\])");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), entry); it != std::sregex_iterator(); ++it) {
    needed.insert((*it)[1].str());
  }
  return needed;
}

std::set<std::string> expectedTree() {
  std::set<std::string> files{
      "usr/bin/Talpex",
      "usr/" + (kPrivateLibs / "libapp.so").string(),
      "usr/libexec/talpex/svc_host",
      "usr/libexec/talpex/TalpexService",
      "usr/lib/systemd/system/TalpexService.service",
      "usr/lib/systemd/system/TalpexService.socket",
      "usr/share/applications/talpex.desktop",
      "usr/share/icons/hicolor/scalable/apps/talpex.svg",
      "usr/share/icons/hicolor/256x256/apps/talpex.png",
      "usr/share/doc/talpex/licenses/boost.txt",
      "usr/share/doc/talpex/licenses/iso-flags-svg.txt",
      "usr/share/doc/talpex/licenses/nlohmann-json.txt",
      "usr/share/doc/talpex/copyright",
      "usr/share/doc/talpex/changelog.Debian.gz",
      "usr/share/man/man1/Talpex.1.gz",
  };
  // A shared engine goes beside the application library; a static one is inside the programs.
  if (std::string(TALPEX_ENGINE_TYPE) == "SHARED_LIBRARY") {
    files.insert("usr/" + (kPrivateLibs / "libtalpex_engine.so").string());
  }
  return files;
}

TEST(InstallTree, TheProgramsFindTheirLibrariesAndTheUnitAndTheMenuEntryNameTheInstalledPrograms) {
  testkit::TempDir dest{"talpex-install"};
  installInto(dest.path());
  EXPECT_EQ(install_tree_files::under(dest.path()), expectedTree());
  const fs::path usr = dest / "usr";

  // The desktop program finds the application library by a path of its own
  // tree, never by the build's.
  const std::string runpath = runpathOf(usr / "bin/Talpex");
  EXPECT_EQ(runpath, "$ORIGIN/../" + kPrivateLibs.string());
  EXPECT_TRUE(fs::exists(usr / "bin" / runpath.substr(std::string("$ORIGIN/").size()) / "libapp.so")) << runpath;
  EXPECT_TRUE(neededOf(usr / "bin/Talpex").contains("libapp.so"));
  // The programs that run as root load nothing of ours, by no path at all.
  for (const char* program : {"libexec/talpex/svc_host", "libexec/talpex/TalpexService"}) {
    SCOPED_TRACE(program);
    EXPECT_EQ(runpathOf(usr / program), "");
    const auto needed = neededOf(usr / program);
    EXPECT_FALSE(needed.empty());
    for (const char* ours : {"libapp.so", "libtalpex_engine.so"}) EXPECT_FALSE(needed.contains(ours)) << ours;
  }
  // The application library finds the engine beside it.
  EXPECT_EQ(runpathOf(usr / kPrivateLibs / "libapp.so"), "$ORIGIN");
  for (const char* program : {"bin/Talpex", "libexec/talpex/svc_host", "libexec/talpex/TalpexService"}) {
    EXPECT_EQ(::access((usr / program).c_str(), X_OK), 0) << program;
  }

  const std::string unit = testkit::readFile(usr / "lib/systemd/system/TalpexService.service");
  EXPECT_EQ(lineStarting(unit, "ExecStart="), "/usr/libexec/talpex/svc_host");
  EXPECT_EQ(lineStarting(unit, "Type="), "notify");
  // The socket's folder, /run/talpex, is systemd's to make, for the socket
  // unit, which keeps it while the service stops; the service's own is the
  // worker's configuration folder below it.
  EXPECT_EQ(lineStarting(unit, "RuntimeDirectory="), "talpex/worker");
  const std::string socket = testkit::readFile(usr / "lib/systemd/system/TalpexService.socket");
  EXPECT_EQ(lineStarting(socket, "ListenStream="), "/run/talpex/TalpexService");

  const fs::path entry = usr / "share/applications/talpex.desktop";
  const std::string desktop = testkit::readFile(entry);
  EXPECT_EQ(lineStarting(desktop, "Name="), "Talpex");
  EXPECT_EQ(lineStarting(desktop, "Exec="), "/usr/bin/Talpex");
  EXPECT_EQ(lineStarting(desktop, "Icon="), "talpex");
  EXPECT_EQ(lineStarting(desktop, "Categories="), "Network;");
  // The window's WM_CLASS (desktop_uitest), so that a dock shows the entry's icon for it.
  EXPECT_EQ(lineStarting(desktop, "StartupWMClass="), "Talpex");
  // Each text in the words of every text table, the program's own languages.
  for (const auto& [field, key] :
       {std::pair{"GenericName", "desktopEntryGenericName"}, std::pair{"Comment", "desktopEntryComment"}}) {
    int languages = 0;
    for (const auto& table : fs::directory_iterator(fs::path(TALPEX_SOURCE_DIR) / "app/l10n/data")) {
      const std::string language = table.path().stem().string();
      if (language == "node_names") continue;
      ++languages;
      const Json texts = json_read::parse(testkit::readFile(table.path()));
      const std::string name = language == "en" ? std::string(field) : field + ("\\[" + language + "\\]");
      EXPECT_EQ(lineStarting(desktop, name + "="), texts.at(key).get<std::string>()) << field << " " << language;
    }
    EXPECT_EQ(languages, 10);
  }
  const auto valid = testkit::runCommand({"/usr/bin/desktop-file-validate", entry.string()});
  EXPECT_EQ(valid.status, 0) << valid.output;
  EXPECT_EQ(valid.output, "");

  const QImage icon(QString::fromStdString((usr / "share/icons/hicolor/256x256/apps/talpex.png").string()));
  EXPECT_EQ(icon.size(), QSize(256, 256));
  EXPECT_TRUE(icon.hasAlphaChannel());
  // The logo's green fills its middle; its rounded corners are clear.
  EXPECT_EQ(QColor(icon.pixel(128, 20)), QColor(0x10, 0xB9, 0x81));
  EXPECT_EQ(qAlpha(icon.pixel(2, 2)), 0);
}

// Run from its tree, with no path of the build's to fall back on, the
// program reaches the sign-in page's first frame.
TEST(InstallTree, TheInstalledProgramRunsFromItsTreeToTheSignInPage) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private network namespace";
  testkit::net_namespace::enterPrivate();
  testkit::TempDir dest{"talpex-install"};
  installInto(dest.path());
  testkit::TempDir home{"talpex-home"};
  for (const char* d : {"run", "svc", "log"}) fs::create_directory(home / d);
  fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
  testkit::ScopedEnvironment env;
  env.set("QT_QPA_PLATFORM", "offscreen");
  env.set("HOME", home.path().string());
  env.set("XDG_RUNTIME_DIR", (home / "run").string());
  for (const char* v : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "LD_LIBRARY_PATH", "QT_PLUGIN_PATH",
                        "QML_IMPORT_PATH", "QML2_IMPORT_PATH", "DISPLAY", "WAYLAND_DISPLAY"}) {
    env.unset(v);
  }
  env.set("TALPEX_RUN_DIR", (home / "svc").string());
  env.set("TALPEX_LOG_DIR", (home / "log").string());
  env.set("GSETTINGS_BACKEND", "memory");
  env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string());
  env.set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string());

  const fs::path program = dest / "usr/bin/Talpex";
  testkit::ChildProcess talpex({program.string()}, home.file("program.log"));
  const auto log = [&] { return testkit::readFile(home / "program.log"); };
  ASSERT_TRUE(eventually([&] { return log().find("login: first frame") != std::string::npos; }, 30s)) << log();
  // The application library it runs is the installed one.
  const std::string maps = testkit::readFile("/proc/" + std::to_string(talpex.pid()) + "/maps");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(maps, m, std::regex(R"((/\S*/libapp\.so))")));
  EXPECT_EQ(fs::path(m[1].str()), dest / "usr" / kPrivateLibs / "libapp.so");
  talpex.stop();
}

}  // namespace
}  // namespace install_tree_uitest
}  // namespace talpex::runnertest
