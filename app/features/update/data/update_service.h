#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ssl/context.hpp>

#include "app/core/api/api_client.h"
#include "app/core/api/http/http_client.h"
#include "app/core/runtime/clock.h"
#include "app/core/runtime/thread_call.h"
#include "app/core/utils/debug_console.h"
#include "app/features/update/data/app_version.h"
#include "app/features/update/data/update_check_result.h"
#include "app/l10n/locale.h"

namespace talpex {

// Learns of new releases from the backend, downloads the installer into the
// user's cache folder, verifies it against the release signature and starts
// it detached before the application ends.
//
// Each screen makes its own service, but downloads and installer starts are
// single-flight across the process. Lives on the engine loop; the caller
// keeps it alive while its calls run.
class UpdateService {
 public:
  static constexpr auto defaultCheckTimeout = std::chrono::seconds(12);
  static constexpr auto stallLimit = std::chrono::seconds(15);
  static constexpr const char* installerName = "Talpex_Update.run";

  using VersionFetcher =
      std::function<Task<ApiHttpResponse>(std::string platform, std::shared_ptr<HttpCancelToken> cancelToken)>;

  struct Options {
    // Without it every check fails; downloads and installs still work.
    VersionFetcher versionFetcher;
    Clock* clock = nullptr;             // null: Clock::system()
    asio::ssl::context* tls = nullptr;  // null: TlsContext::shared()
    // Empty: $XDG_CACHE_HOME/talpex/update.
    std::filesystem::path folder;
    // Raw Ed25519 public keys of releases; none: the build setting.
    std::optional<std::vector<std::string>> signingKeys;
    // The tunnel's main local proxy on 127.0.0.1.
    std::uint16_t tunnelProxyPort = 39302;
    // Starts the installer open at `program` (the verified file; `path` is
    // where it was found) detached; empty: platform::startDetached.
    std::function<void(int program, const std::string& path)> spawn;
    // Ends the process; empty: platform::exitNow.
    std::function<void()> exit;
    // The running version; empty: build_settings::version.
    std::function<std::string()> localVersion;
    // Where the installer is hashed, off the engine loop (an installer may
    // be large); empty: a new thread per hash.
    thread_call::Launcher hashLauncher;
    DebugConsole console;
  };

  explicit UpdateService(Executor executor);
  UpdateService(Executor executor, Options options);
  ~UpdateService();
  UpdateService(const UpdateService&) = delete;
  UpdateService& operator=(const UpdateService&) = delete;

  // A service whose fetcher asks GET /version of the backend client with
  // the locale's language tag.
  static std::unique_ptr<UpdateService> forApiClient(std::shared_ptr<ApiClient> apiClient, Locale locale);
  static std::unique_ptr<UpdateService> forApiClient(std::shared_ptr<ApiClient> apiClient, Locale locale,
                                                     Options options);

  // Never fails: every failure is a `failed` result and a debug line.
  Task<UpdateCheckResult> checkUpdate(Duration timeout = defaultCheckTimeout);
  // FormatError on a malformed version text.
  static bool isNewerVersion(std::string_view remote, std::string_view local);

  // The installer's path once downloaded and verified. A call for the same
  // release while one runs joins it; another release, or any call while an
  // installer starts, fails at once with a StateError.
  Task<std::string> downloadUpdate(AppVersion version, HttpProgress onProgress = {});
  // The attempt loop over the routes (tunnel first when connected, then
  // direct), each into its own part file, verified and moved into place.
  Task<void> downloadTo(std::vector<std::string> urls, std::filesystem::path destination, HttpProgress onProgress,
                        std::string expectedSha256, std::optional<std::int64_t> expectedSize);
  // Checks the file against the last verified download, runs the
  // before-exit hook, starts the installer and ends the process. A failure
  // before the start reaches the caller.
  Task<void> runInstaller(std::string path);

  // Process-wide hooks lent by the application shell; either may be unset.
  static std::function<bool()> isVpnConnected;
  static std::function<Task<void>()> beforeExit;

  const std::shared_ptr<HttpClient>& directClient() const noexcept { return _directClient; }
  std::filesystem::path folder() const;

 private:
  // Size (when above 0) and digest, which is required; the digest is taken
  // through the hash launcher.
  Task<void> _verifyDownload(std::filesystem::path path, std::string expectedSha256,
                             std::optional<std::int64_t> expectedSize);
  Task<std::string> _readLocalVersion();

  struct Route {
    std::string label;
    std::shared_ptr<HttpClient> client;
    std::string url;
  };

  Task<UpdateCheckResult> _check(Duration timeout);
  Task<std::string> _download(AppVersion version, std::shared_ptr<HttpProgress> onProgress);
  // One route's download into `part`, checked and moved to `destination`.
  Task<void> _downloadVia(const Route& route, std::filesystem::path part, std::filesystem::path destination,
                          HttpProgress onProgress, std::string expectedSha256,
                          std::optional<std::int64_t> expectedSize);
  Task<void> _downloadWithStallGuard(std::shared_ptr<HttpClient> client, std::string url,
                                     std::filesystem::path part, HttpProgress onProgress);
  Task<void> _moveInto(std::filesystem::path from, std::filesystem::path to);
  Task<void> _install(std::string path);
  void _verifyRelease(const AppVersion& version, const std::string& digest) const;
  // The SHA-256 of the open file `fd` (named `name` in errors), on the hash launcher.
  Task<std::string> _sha256Off(int fd, std::filesystem::path name);
  void _say(const std::string& line) const { debug_console::say(_options.console, line); }

  Executor _executor;
  Options _options;
  Clock& _clock;
  asio::ssl::context& _tls;
  std::vector<std::string> _keys;
  std::shared_ptr<HttpClient> _directClient;
};

}  // namespace talpex
