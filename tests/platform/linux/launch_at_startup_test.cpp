// LaunchAtStartup: the autostart entry and the quoting of its Exec line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/core/runtime/errors.h"
#include "app/platform/linux/launch_at_startup.h"
#include "testing/temp_dir.h"

namespace launch_at_startup_test {

using namespace talpex;
namespace fs = std::filesystem;

namespace {

// How a desktop-entry reader turns an Exec value into arguments: undo the
// string escapes, then split on blanks outside double quotes, where a
// backslash escapes '"', '`', '$' and '\'. Field codes other than "%%" are
// reported as a marker argument.
std::vector<std::string> execArguments(const std::string& value) {
  // First pass, over the whole value before any quote is looked at. A backslash therefore has to
  // survive two passes: four in the value are two after this one and a single one once the quoted
  // text is read.
  std::string s;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char n = value[++i];
      s += n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
    } else {
      s += value[i];
    }
  }
  std::vector<std::string> args;
  std::string cur;
  // inArg is kept apart from cur so that a pair of quotes with nothing inside still counts as an
  // argument.
  bool inArg = false, quoted = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quoted) {
      if (c == '\\' && i + 1 < s.size()) {
        cur += s[++i];
      } else if (c == '"') {
        quoted = false;
      } else if (c == '%' && i + 1 < s.size() && s[i + 1] == '%') {
        // The doubled sign is tested before the single one, and both characters are consumed;
        // otherwise "%%" would count as two field codes.
        cur += '%';
        ++i;
      } else if (c == '%') {
        // The marker becomes an argument of its own, so an unescaped "%u" in a path makes the
        // argument count differ from one and the test fails.
        args.push_back("<field code>");
      } else {
        cur += c;
      }
    } else if (c == ' ') {
      // Only a started argument is pushed, so a run of blanks adds no empty ones.
      if (inArg) args.push_back(cur);
      cur.clear();
      inArg = false;
    } else if (c == '"') {
      quoted = inArg = true;
    } else {
      cur += c;
      inArg = true;
    }
  }
  if (inArg) args.push_back(cur);
  return args;
}

// Gives the text after the first "Exec=", or an empty string if there is none, which
// execArguments() turns into an empty list. A raw line break in the path would cut the value short
// here.
std::string execLine(const std::string& entry) {
  std::istringstream in(entry);
  std::string l;
  while (std::getline(in, l)) {
    if (l.rfind("Exec=", 0) == 0) return l.substr(5);
  }
  return {};
}

TEST(LaunchAtStartup, EnableWritesTheAutostartEntryAndDisableRemovesIt) {
  testkit::TempDir tmp;
  // The test does not create the autostart folder; it has to come into being by the time enable()
  // has written the entry.
  LaunchAtStartup launch(tmp / "autostart");
  EXPECT_THROW(launch.enable(), StateError);
  EXPECT_THROW(launch.disable(), StateError);

  launch.setup("Talpex", "/opt/talpex/Talpex");
  EXPECT_FALSE(launch.isEnabled());
  launch.enable();
  EXPECT_TRUE(launch.isEnabled());
  EXPECT_EQ(launch.entryFile(), tmp / "autostart" / "Talpex.desktop");
  EXPECT_EQ(testkit::readFile(launch.entryFile()),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Version=1.0\n"
            "Name=Talpex\n"
            "Exec=\"/opt/talpex/Talpex\"\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  launch.enable();  // again: still one entry
  launch.disable();
  EXPECT_FALSE(launch.isEnabled());
  // With the entry already gone disable() is quiet; it throws only before setup(), as checked at
  // the top.
  EXPECT_NO_THROW(launch.disable());
}

TEST(LaunchAtStartup, NoCharacterOfThePathCanChangeTheCommand) {
  for (const std::string& path : {
           std::string("/home/me/My Apps/Talpex.AppImage"),
           std::string("/tmp/a\"; rm -rf ~; \"b"),
           std::string("/tmp/$(touch pwned)/`id`/$HOME"),
           std::string("/tmp/back\\slash\\\\double"),
           std::string("/tmp/100% %u %f %%"),
           std::string("/tmp/new\nline/tab\there"),
           std::string("/tmp/'single' <>|&;*?#~()"),
       }) {
    const auto args = execArguments(LaunchAtStartup::execValue(path));
    // ASSERT rather than EXPECT, since args[0] is read next.
    ASSERT_EQ(args.size(), 1u) << path;
    EXPECT_EQ(args[0], path);
    // The entry stays one line per key.
    const auto entry = LaunchAtStartup::desktopEntry("Talpex", path);
    EXPECT_EQ(execArguments(execLine(entry)), std::vector<std::string>{path});
    // The group header and six keys make seven line ends; a raw line break from the "new\nline"
    // path would make it eight.
    EXPECT_EQ(std::count(entry.begin(), entry.end(), '\n'), 7);
  }
}

TEST(LaunchAtStartup, APathADesktopEntryCannotHoldIsRefused) {
  testkit::TempDir tmp;
  LaunchAtStartup launch(tmp / "autostart");
  // setup() takes the path without complaint and enable() is what refuses it: first for a control
  // character, then, after a second setup(), for bytes that are not valid UTF-8.
  launch.setup("Talpex", std::string("/tmp/bad\x01path"));
  EXPECT_THROW(launch.enable(), Error);
  launch.setup("Talpex", std::string("/tmp/\xff\xfe"));
  EXPECT_THROW(launch.enable(), Error);
  EXPECT_FALSE(fs::exists(tmp / "autostart" / "Talpex.desktop"));
}

TEST(LaunchAtStartup, TheExecutablePathIsTheAppImageWhenThatIsSet) {
  const char* before = std::getenv("APPIMAGE");
  // Copied at once, because the setenv() calls below may invalidate the pointer getenv() returned.
  // Afterwards before is only tested for null.
  const std::string saved = before ? before : "";
  // Through the interface, as the start-up asks it.
  testkit::TempDir tmp;
  LaunchAtStartup launch(tmp / "autostart");
  const StartAtLogin& registration = launch;
  ::setenv("APPIMAGE", "/home/me/Talpex-x86_64.AppImage", 1);
  EXPECT_EQ(registration.executablePath(), "/home/me/Talpex-x86_64.AppImage");
  ::setenv("APPIMAGE", "", 1);
  // An empty APPIMAGE counts as unset, so the answer is the running binary's own path.
  EXPECT_EQ(registration.executablePath(), fs::read_symlink("/proc/self/exe").string());
  ::unsetenv("APPIMAGE");
  EXPECT_EQ(registration.executablePath(), fs::read_symlink("/proc/self/exe").string());
  EXPECT_TRUE(fs::path(registration.executablePath()).is_absolute());
  // If the variable was not set at the start, the unsetenv() above has already restored that
  // state.
  if (before) ::setenv("APPIMAGE", saved.c_str(), 1);
}

}  // namespace

}  // namespace launch_at_startup_test
