/*
 * Builds per-user folders from environment variables, with home() as the base of most fallbacks.
 * Nothing is cached, so a changed variable shows at the next call.
 */
#include "app/platform/linux/xdg_paths.h"

#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

namespace talpex::xdg_paths {

namespace {

std::filesystem::path fromEnv(const char* name, const std::filesystem::path& fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return fallback;
  std::filesystem::path p(v);
  // A relative value would depend on the current directory, so it counts as unset.
  if (!p.is_absolute()) return fallback;
  return p;
}

}  // namespace

std::filesystem::path home() {
  const char* h = std::getenv("HOME");
  if (h != nullptr && *h != '\0') return h;
  // Without HOME, the real user's passwd entry decides, and / is the last resort.
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return pw->pw_dir;
  }
  return "/";
}

std::filesystem::path configHome() { return fromEnv("XDG_CONFIG_HOME", home() / ".config"); }
std::filesystem::path stateHome() { return fromEnv("XDG_STATE_HOME", home() / ".local" / "state"); }
std::filesystem::path cacheHome() { return fromEnv("XDG_CACHE_HOME", home() / ".cache"); }
std::filesystem::path tempDir() { return fromEnv("TMPDIR", "/tmp"); }
// The fallbacks chain: without XDG_RUNTIME_DIR this gives TMPDIR, and without that /tmp.
std::filesystem::path runtimeDir() { return fromEnv("XDG_RUNTIME_DIR", tempDir()); }
std::filesystem::path appSupportDir() { return configHome() / "talpex"; }

}  // namespace talpex::xdg_paths
