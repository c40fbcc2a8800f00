#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/platform/start_at_login.h"

namespace talpex {

// Start at login: an XDG autostart entry "<autostart folder>/Talpex.desktop"
// that runs the program. The shell sets it up once per run with the app's
// name and executable path; enable() writes the entry, disable() removes it.
class LaunchAtStartup final : public StartAtLogin {
 public:
  static constexpr const char* kEntryName = "Talpex.desktop";

  // The folder of autostart entries, by default $XDG_CONFIG_HOME/autostart.
  explicit LaunchAtStartup(std::filesystem::path autostartFolder = defaultFolder());

  static std::filesystem::path defaultFolder();

  void setup(std::string appName, std::string appPath) override;
  bool isSetUp() const override { return _appPath.has_value(); }
  // $APPIMAGE when set and not empty (the image, not its mounted copy), else
  // /proc/self/exe resolved.
  std::string executablePath() const override;

  // Both throw StateError before setup(), Error when the entry cannot be
  // written or removed, and enable() an Error for a name or path that is
  // not valid UTF-8 or holds control characters other than tab, CR and LF
  // (a desktop entry cannot carry them).
  void enable() const override;
  void disable() const override;
  bool isEnabled() const override;

  std::filesystem::path entryFile() const { return _folder / kEntryName; }

  // The entry's text for the set-up name and path.
  static std::string desktopEntry(const std::string& appName, const std::string& appPath);
  // The Exec value that runs exactly `path` with no arguments: one quoted
  // argument, escaped so that no character of the path can add an argument
  // or a field code, then escaped as a desktop-entry string.
  static std::string execValue(const std::string& path);

 private:
  std::filesystem::path _folder;
  std::string _appName;
  std::optional<std::string> _appPath;
};

}  // namespace talpex
