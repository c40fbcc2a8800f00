/*
 * Turns start at login on and off by writing or removing one desktop entry. setup stores the name
 * and path, and enable and disable throw until it has run, while isEnabled looks only at the file
 * system and needs no setup. enable checks both texts, then desktopEntry escapes them and builds
 * the file's content.
 */
#include "app/platform/linux/launch_at_startup.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "app/core/runtime/atomic_file.h"
#include "app/core/runtime/errors.h"
#include "app/core/runtime/utf_text.h"
#include "app/platform/linux/xdg_paths.h"

namespace talpex {

namespace {

// The escapes of a desktop-entry string value; applied after the quoting
// of Exec, as readers undo them first.
std::string escapeString(const std::string& s) {
  std::string out;
  for (const char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out;
}

// Desktop entries are UTF-8 and hold no control characters but the three
// that have escapes.
bool writable(const std::string& s) {
  if (!utf_text::isValidUtf8(s)) return false;
  for (const char c : s) {
    // Plain char may be signed, and then the bytes of non-ASCII UTF-8 letters would be negative
    // and pass for control characters.
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\n' && c != '\r' && c != '\t') || u == 0x7f) return false;
  }
  return true;
}

}  // namespace

LaunchAtStartup::LaunchAtStartup(std::filesystem::path autostartFolder)
    : _folder(std::move(autostartFolder)) {}

std::filesystem::path LaunchAtStartup::defaultFolder() { return xdg_paths::configHome() / "autostart"; }

std::string LaunchAtStartup::executablePath() const {
  if (const char* image = std::getenv("APPIMAGE"); image != nullptr && *image != '\0') return image;
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw Error("cannot find the running executable: " + ec.message());
  return self.string();
}

void LaunchAtStartup::setup(std::string appName, std::string appPath) {
  _appName = std::move(appName);
  // Having a value here, even an empty string, is what marks the object as set up.
  _appPath = std::move(appPath);
}

// Two layers of escaping: a "$" first becomes "\$" for the Exec quoting, then "\\$" as a string
// value. So /opt/a$b 50% ends as "/opt/a\\$b 50%%", quotes included, and one backslash in the path
// ends as four.
std::string LaunchAtStartup::execValue(const std::string& path) {
  std::string quoted = "\"";
  for (const char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';  // "%%" is a literal percent, never a field code
    quoted += c;
  }
  quoted += '"';
  return escapeString(quoted);
}

std::string LaunchAtStartup::desktopEntry(const std::string& appName, const std::string& appPath) {
  // Escaping the name keeps a line break in it from starting a new key line in the entry.
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=" + escapeString(appName) + "\n"
         "Exec=" + execValue(appPath) + "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

void LaunchAtStartup::enable() const {
  if (!_appPath) throw StateError("launch at startup has not been set up");
  // Checked here because desktopEntry and execValue escape whatever they are given and reject
  // nothing.
  if (!writable(_appName) || !writable(*_appPath)) {
    throw Error("launch at startup: the program name or path is not valid UTF-8 text");
  }
  atomic_file::write(entryFile(), desktopEntry(_appName, *_appPath), 0644);
}

void LaunchAtStartup::disable() const {
  if (!_appPath) throw StateError("launch at startup has not been set up");
  const auto file = entryFile();
  // No entry (or not even its folder) means there is nothing to remove.
  if (::unlink(file.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) {
    throw Error("cannot remove " + file.string() + ": " + std::strerror(errno));
  }
}

bool LaunchAtStartup::isEnabled() const {
  std::error_code ec;
  // With the error_code overload a failed lookup reads as not enabled instead of throwing.
  return std::filesystem::is_regular_file(entryFile(), ec);
}

}  // namespace talpex
