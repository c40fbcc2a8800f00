/*
 * Checks for a newer release, downloads it and starts its installer. checkUpdate turns the
 * backend's answer into a result; downloadUpdate verifies the release signature, tries the routes
 * one after another and records the verified file; runInstaller accepts just that recorded file,
 * hashes it again, starts it and ends the process. The download under way, the verified installer
 * and the installing flag belong to the process, not to a service object, so several services
 * share them. That state has no lock and relies on its users sharing one loop.
 */
#include "app/features/update/data/update_service.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

#include "app/core/api/api_contract.h"
#include "app/core/api/tls_context.h"
#include "app/core/runtime/awaited.h"
#include "app/core/runtime/errors.h"
#include "app/core/runtime/shared_task.h"
#include "app/core/runtime/timeout.h"
#include "app/core/runtime/unique_fd.h"
#include "app/core/runtime/utf_text.h"
#include "app/features/update/data/download_verification_exception.h"
#include "app/features/update/data/update_files.h"
#include "app/features/update/data/update_signature.h"
#include "app/platform/platform.h"
#include "build_settings.h"

namespace talpex {

// Process-wide hooks that may be left empty: without this one downloads go direct, and without
// `beforeExit` the installer starts with no wait for a hook.
std::function<bool()> UpdateService::isVpnConnected;
std::function<Task<void>()> UpdateService::beforeExit;

namespace {

using namespace std::chrono_literals;

// Ten attempts have nine waits of 300 ms between them, so a move that keeps failing gives up after
// about 2.7 s.
constexpr auto kMoveAttempts = 10;
constexpr auto kMoveWait = 300ms;
constexpr auto kExitDelay = 500ms;
constexpr const char* kVerificationFailed = "Downloaded installer signature verification failed";

// The one download under way in this process: every screen's service joins it.
struct Flight {
  // Version and digest together identify the download; a caller joins only when both match.
  std::string version;
  std::string digest;
  SharedTask<std::string> task;
  // Shared with the broadcast callback, so a listener added by a later caller hears the progress
  // from then on.
  std::shared_ptr<std::vector<HttpProgress>> listeners;
};

// The last installer this process downloaded and verified.
struct Verified {
  // runInstaller starts nothing but this path, and checks digest and signature against the values
  // kept here.
  std::filesystem::path path;
  std::string version;
  std::string digest;
  std::string signature;
};

struct ProcessState {
  std::optional<Flight> download;
  std::optional<Verified> verified;
  // Set while runInstaller works; it turns away a second install and new downloads, which would
  // replace the file.
  bool installing = false;
};

ProcessState& processState() {
  static ProcessState state;
  return state;
}

std::string normalizedDigest(std::string_view text) { return utf_text::asciiLower(utf_text::trimAscii(text)); }

std::int64_t elapsedMs(SteadyTime since, SteadyTime now) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count();
}

// Splits up to three dot-separated numbers and drops build data after a plus sign: "1.2.3+45"
// gives 1, 2, 3. An empty part, a sign, a suffix such as "3-beta" or a number too large for 64
// bits is a FormatError.
std::vector<std::int64_t> parseVersion(std::string_view text) {
  const std::string core = utf_text::trimAscii(text.substr(0, text.find('+')));
  std::vector<std::string_view> parts;
  // The parts are views into `core`, which therefore has to stay alive and unchanged until they
  // are converted.
  std::string_view rest = core;
  while (true) {
    const auto dot = rest.find('.');
    parts.push_back(rest.substr(0, dot));
    if (dot == std::string_view::npos) break;
    rest = rest.substr(dot + 1);
  }
  if (parts.size() > 3) throw FormatError("Invalid semantic version: " + std::string(text));
  std::vector<std::int64_t> numbers;
  for (const auto part : parts) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // from_chars stops at the first character that is no digit, so the end has to be compared as
    // well: "3-beta" would otherwise pass as 3.
    if (part.empty() || error != std::errc() || end != part.data() + part.size() || value < 0) {
      throw FormatError("Invalid version number \"" + std::string(part) + "\" in " + std::string(text));
    }
    numbers.push_back(value);
  }
  return numbers;
}

std::vector<std::string> httpsOnly(const std::vector<std::string>& urls) {
  std::vector<std::string> kept;
  for (const auto& url : urls) {
    try {
      // Judged by the parsed scheme, not by a text prefix. An unparsable entry is dropped without
      // costing the other mirrors their turn.
      if (http_request::parseUrl(url).origin.scheme == "https") kept.push_back(url);
    } catch (const FormatError&) {
      // Not a URL at all: left out like any other non-HTTPS entry.
    }
  }
  return kept;
}

}  // namespace

UpdateService::UpdateService(Executor executor, Options options)
    : _executor(std::move(executor)),
      _options(std::move(options)),
      _clock(_options.clock ? *_options.clock : Clock::system()),
      _tls(_options.tls ? *_options.tls : TlsContext::shared()),
      _keys(_options.signingKeys ? *_options.signingKeys
                                 : update_signature::parseKeys(build_settings::updateSigningKeys)) {
  HttpClientOptions direct;
  // The receive limit is long; a transfer that goes silent is ended much earlier by
  // `_downloadWithStallGuard`.
  direct.connectTimeout = 15s;
  direct.receiveTimeout = 300s;
  _directClient = HttpClient::create(_executor, _tls, direct, _clock);
}

UpdateService::UpdateService(Executor executor) : UpdateService(std::move(executor), Options{}) {}

UpdateService::~UpdateService() { _directClient->close(); }

std::unique_ptr<UpdateService> UpdateService::forApiClient(std::shared_ptr<ApiClient> apiClient, Locale locale) {
  return forApiClient(std::move(apiClient), std::move(locale), Options{});
}

std::unique_ptr<UpdateService> UpdateService::forApiClient(std::shared_ptr<ApiClient> apiClient, Locale locale,
                                                           Options options) {
  const auto executor = apiClient->requestClient()->executor();
  // The fetcher shares ownership of the API client, which so lives at least as long as the
  // service. The language tag is fixed here and does not follow a later change of locale.
  options.versionFetcher = [apiClient, tag = locale::languageTag(locale)](
                               std::string platform, std::shared_ptr<HttpCancelToken> token) {
    return apiClient->getAppVersion(std::move(platform), std::move(token), tag);
  };
  return std::make_unique<UpdateService>(executor, std::move(options));
}

std::filesystem::path UpdateService::folder() const {
  return _options.folder.empty() ? platform::folders().cache() / "talpex" / "update" : _options.folder;
}

// ---- version check ----

bool UpdateService::isNewerVersion(std::string_view remote, std::string_view local) {
  // Both texts are parsed before any comparison, so a malformed one throws even if the first
  // numbers differ. Numbers a version lacks count as 0: "1.10" is newer than "1.9.5", while "1.2"
  // and "1.2.0" are equal and give false.
  const auto r = parseVersion(remote);
  const auto l = parseVersion(local);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto a = i < r.size() ? r[i] : 0;
    const auto b = i < l.size() ? l[i] : 0;
    if (a != b) return a > b;
  }
  return false;
}

Task<std::string> UpdateService::_readLocalVersion() {
  co_return _options.localVersion ? _options.localVersion() : std::string(build_settings::version);
}

Task<UpdateCheckResult> UpdateService::checkUpdate(Duration timeout) {
  if (!_options.versionFetcher) {
    co_return UpdateCheckResult::failed(std::make_exception_ptr(StateError("Version fetcher is not configured")));
  }
  // A failure of the check becomes part of the result, so callers look at the status instead of
  // catching.
  auto check = awaited::outcome(_check(timeout));
  auto result = co_await std::move(check);
  if (!result.failure) co_return std::move(*result.value);
  _say("Check update failed: " + errors::describe(result.failure));
  co_return UpdateCheckResult::failed(result.failure);
}

Task<UpdateCheckResult> UpdateService::_check(Duration timeout) {
  const std::string platform(api_contract::clientPlatform);
  auto token = HttpCancelToken::create();
  // At the limit the request's own token is cancelled too, so a fetcher
  // that only listens to its token ends as well.
  auto limitStruck = std::make_shared<bool>(false);
  std::shared_ptr<Timer> limit = _clock.makeTimer(_executor);
  // The handler owns the token and the flag, so it can still run after the coroutine has ended. An
  // error code means the wait was cancelled, not that the limit was reached.
  limit->start(timeout, [token, limitStruck](boost::system::error_code ec) {
    if (ec) return;
    *limitStruck = true;
    token->cancel();
  });
  auto fetch = _options.versionFetcher(platform, token);
  auto raced = awaited::outcome(timeout::within(_clock, timeout, std::move(fetch), "Version check timed out"));
  auto answer = co_await std::move(raced);
  const std::exception_ptr failure = answer.failure;
  const std::optional<ApiHttpResponse>& response = answer.value;
  limit->cancel();
  // The fetcher may report the cancelled token before the race reports its own timeout; the flag
  // turns either into the same TimeoutError. An answer that came through is used even if the limit
  // has struck.
  if (failure && *limitStruck) {
    token->cancel();
    throw TimeoutError("Version check timed out", std::chrono::duration_cast<std::chrono::milliseconds>(timeout));
  }
  if (failure) std::rethrow_exception(failure);
  const Json& body = response->data;
  const Json* code = body.is_object() ? json_read::find(body, api_contract::codeKey) : nullptr;
  const Json* data = body.is_object() ? json_read::find(body, api_contract::dataKey) : nullptr;
  // The null tests come before the dereferences, as both pointers are null when the body is no
  // object or the key is absent.
  if (response->status != 200 || !code || !code->is_number() || *code != api_contract::successCode || !data ||
      !data->is_object()) {
    throw FormatError("Invalid version response envelope");
  }
  auto version = AppVersion::fromJson(*data);
  // An absent version has already become "1.0.0" in fromJson, so this catches one sent as blank
  // text. A missing download target is judged by the url list alone.
  if (utf_text::trimAscii(version.version).empty() || !version.hasDownloadTarget()) {
    throw FormatError("Version response missing required fields");
  }
  auto readLocal = _readLocalVersion();
  const auto local = co_await std::move(readLocal);
  _say("Platform: " + platform + ", Local: " + local + ", Remote: " + version.version);
  if (isNewerVersion(version.version, local)) co_return UpdateCheckResult::available(std::move(version));
  co_return UpdateCheckResult::upToDate();
}

// ---- download ----

Task<std::string> UpdateService::downloadUpdate(AppVersion version, HttpProgress onProgress) {
  auto& state = processState();
  if (state.installing) throw StateError("An update is being installed");
  const auto digest = normalizedDigest(version.sha256);
  if (state.download) {
    // The same version with another digest is a different file, so it is refused instead of
    // joined.
    if (state.download->version != version.version || state.download->digest != digest) {
      throw StateError("An update download is already running");
    }
    // A joining caller gets no replay of earlier progress, but the same path or the same failure
    // at the end.
    if (onProgress) state.download->listeners->push_back(std::move(onProgress));
    auto joined = state.download->task.wait();
    co_return co_await std::move(joined);
  }
  auto listeners = std::make_shared<std::vector<HttpProgress>>();
  if (onProgress) listeners->push_back(std::move(onProgress));
  auto broadcast = std::make_shared<HttpProgress>([listeners](std::int64_t received, std::int64_t total) {
    // Calling over a copy keeps the iteration valid if a listener leads to a push_back, which may
    // move the vector's storage.
    const auto now = *listeners;  // a listener may join meanwhile
    for (const auto& listener : now) listener(received, total);
  });
  // No wait lies between the test for a running download and this line, so a second caller on the
  // loop finds the flight and joins it.
  state.download = Flight{version.version, digest, {}, listeners};
  auto task = SharedTask<std::string>::start(_executor, _download(std::move(version), broadcast));
  // The flight may already be gone when the task ends early, hence the test before it is touched.
  if (state.download) state.download->task = task;
  // Clears the flight after success and failure alike, so a failed download can be asked for
  // again.
  task.whenDone([] { processState().download.reset(); });
  auto wait = task.wait();
  co_return co_await std::move(wait);
}

// The signature covers version and digest together, so a valid signature cannot be carried over to
// another version or file. The digest's form is checked first to give a malformed one its own
// message.
void UpdateService::_verifyRelease(const AppVersion& version, const std::string& digest) const {
  if (!update_signature::isSha256Hex(digest)) throw DownloadVerificationException("sha256 missing or malformed");
  if (!update_signature::verify(version.version, digest, version.signature, _keys)) {
    throw DownloadVerificationException("release signature not valid");
  }
}

Task<std::string> UpdateService::_download(AppVersion version, std::shared_ptr<HttpProgress> onProgress) {
  auto urls = httpsOnly(version.downloadUrls.empty() ? std::vector<std::string>{version.downloadUrl}
                                                     : version.downloadUrls);
  if (urls.empty()) throw FormatError("Update URL must use HTTPS");
  const auto digest = normalizedDigest(version.sha256);
  // Comes before the folder is touched or a request is sent, so a release with a bad signature
  // costs no download.
  _verifyRelease(version, digest);
  const auto dir = folder();
  update_files::prepareFolder(dir);
  const auto destination = dir / installerName;
  auto& verified = processState().verified;
  // downloadTo deletes the destination first, so the old record would point to a missing or
  // different file. It is dropped before that and written again only after success.
  if (verified && verified->path == destination) verified.reset();
  auto run = downloadTo(std::move(urls), destination, *onProgress, digest, version.size);
  co_await std::move(run);
  processState().verified = Verified{destination, version.version, digest, version.signature};
  co_return destination.string();
}

// Tries the routes in order until one yields a verified file at the destination. If each fails,
// the partial files and the destination are removed and the last route's failure is thrown;
// earlier ones go to the log.
Task<void> UpdateService::downloadTo(std::vector<std::string> urls, std::filesystem::path destination,
                                     HttpProgress onProgress, std::string expectedSha256,
                                     std::optional<std::int64_t> expectedSize) {
  std::vector<Route> routes;
  std::shared_ptr<HttpClient> tunnel;
  if (isVpnConnected && isVpnConnected()) {
    HttpClientOptions options;
    options.connectTimeout = 5s;
    options.receiveTimeout = 300s;
    options.proxy = HttpProxy{"127.0.0.1", _options.tunnelProxyPort, "", ""};
    tunnel = HttpClient::create(_executor, _tls, options, _clock);
    // With the tunnel up, urls A and B give tunnel A, tunnel B, direct A, direct B, written to
    // .part1 to .part4. The list is fixed here, so a tunnel that drops midway leaves its routes to
    // fail and the direct ones to follow.
    for (const auto& url : urls) routes.push_back({"tunnel", tunnel, url});
  }
  for (const auto& url : urls) routes.push_back({"direct", _directClient, url});
  const auto partOf = [&destination](std::size_t k) {
    return std::filesystem::path(destination.string() + ".part" + std::to_string(k));
  };
  update_files::removeQuietly(destination);
  // Clears leftovers of an interrupted run, so an attempt does not begin with old bytes at its
  // part path.
  for (std::size_t k = 1; k <= routes.size(); ++k) update_files::removeQuietly(partOf(k));
  if (routes.empty()) throw StateError("No download URL");

  std::exception_ptr last;
  for (std::size_t k = 1; k <= routes.size(); ++k) {
    const auto& route = routes[k - 1];
    const auto part = partOf(k);
    const auto started = _clock.steadyNow();
    auto attempt = awaited::failure(_downloadVia(route, part, destination, onProgress, expectedSha256, expectedSize));
    // Held as a value so the loop can go on to the next route; null means this route finished its
    // transfer, verification and move.
    last = co_await std::move(attempt);
    if (!last) {
      _say("UpdateService: downloaded via " + route.label + " " + route.url + " in " +
           std::to_string(elapsedMs(started, _clock.steadyNow())) + "ms");
      if (tunnel) tunnel->close(true);
      co_return;
    }
    _say("UpdateService: " + route.label + " " + route.url + " failed after " +
         std::to_string(elapsedMs(started, _clock.steadyNow())) + "ms: " + errors::describe(last));
    update_files::removeQuietly(part);
  }
  if (tunnel) tunnel->close(true);
  update_files::removeQuietly(destination);
  std::rethrow_exception(last);
}

// The order matters: the part file is verified before it is moved, so the destination name never
// receives bytes whose digest was not checked. `part` is copied into the first two steps because
// the move still needs it.
Task<void> UpdateService::_downloadVia(const Route& route, std::filesystem::path part,
                                       std::filesystem::path destination, HttpProgress onProgress,
                                       std::string expectedSha256, std::optional<std::int64_t> expectedSize) {
  auto transfer = _downloadWithStallGuard(route.client, route.url, part, std::move(onProgress));
  co_await std::move(transfer);
  auto verify = _verifyDownload(part, std::move(expectedSha256), expectedSize);
  co_await std::move(verify);
  auto move = _moveInto(std::move(part), std::move(destination));
  co_await std::move(move);
}

Task<void> UpdateService::_downloadWithStallGuard(std::shared_ptr<HttpClient> client, std::string url,
                                                  std::filesystem::path part, HttpProgress onProgress) {
  auto token = HttpCancelToken::create();
  auto stalled = std::make_shared<bool>(false);
  std::shared_ptr<Timer> timer = _clock.makeTimer(_executor);
  // Each call restarts the one timer, which ends the earlier wait with an error code that the
  // handler ignores. The limit therefore measures silence, not the whole transfer: a slow download
  // lasts as long as bytes keep coming.
  const auto arm = [timer, token, stalled] {
    timer->start(stallLimit, [token, stalled](boost::system::error_code ec) {
      if (ec) return;
      *stalled = true;
      token->cancel();
    });
  };
  // Armed before the request goes out, so a server that never answers is cut off as well.
  arm();
  HttpRequest request;
  request.url = std::move(url);
  request.cancelToken = token;
  auto transfer = awaited::failure(
      client->download(request, part.string(), [arm, onProgress](std::int64_t received, std::int64_t total) {
        arm();
        if (onProgress) onProgress(received, total);
      }));
  const std::exception_ptr failure = co_await std::move(transfer);
  timer->cancel();
  // The transfer itself reports just a cancelled token; the flag tells a stall from other failures
  // and gives it a readable message.
  if (failure && *stalled) throw HttpError(HttpErrorKind::cancel, "no progress for 15s");
  if (failure) std::rethrow_exception(failure);
}

Task<void> UpdateService::_verifyDownload(std::filesystem::path path, std::string expectedSha256,
                                          std::optional<std::int64_t> expectedSize) {
  // An absent, zero or negative size means there is nothing to compare. The length is tested first
  // because it is far cheaper than reading the whole file.
  if (expectedSize && *expectedSize > 0) {
    const auto actual = update_files::fileSize(path);
    if (actual != *expectedSize) {
      throw DownloadVerificationException("size " + std::to_string(actual) + " != expected " +
                                          std::to_string(*expectedSize));
    }
  }
  const auto expected = normalizedDigest(expectedSha256);
  if (!update_signature::isSha256Hex(expected)) throw DownloadVerificationException("sha256 missing or malformed");
  const UniqueFd file = update_files::openInstaller(path);
  auto hash = _sha256Off(file.get(), path);
  const auto actual = co_await std::move(hash);
  if (actual != expected) throw DownloadVerificationException("sha256 " + actual + " != expected " + expected);
}

Task<std::string> UpdateService::_sha256Off(int fd, std::filesystem::path name) {
  // The job has its own descriptor: a wait given up early closes the
  // caller's while the job may still read.
  auto own = std::make_shared<UniqueFd>(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!own->valid()) throw Error("Cannot read " + name.string() + ": " + std::strerror(errno));
  // Reads and hashes the file away from the loop, which stays free for timers and progress
  // meanwhile. The job owns copies of what it uses.
  auto hash = thread_call::run<std::string>([own, name] { return update_files::sha256Hex(own->get(), name); },
                                            _options.hashLauncher ? _options.hashLauncher : thread_call::newThread);
  co_return co_await std::move(hash);
}

Task<void> UpdateService::_moveInto(std::filesystem::path from, std::filesystem::path to) {
  for (int attempt = 1;; ++attempt) {
    std::error_code ec;
    // The part file lies beside the destination, so this is a rename within one folder and
    // replaces the name in one step. Any error is retried, whatever its kind, until the attempts
    // run out.
    std::filesystem::rename(from, to, ec);
    if (!ec) co_return;
    if (attempt == kMoveAttempts) throw std::filesystem::filesystem_error("Cannot move the installer", from, to, ec);
    auto wait = _clock.sleepFor(kMoveWait);
    co_await std::move(wait);
  }
}

// ---- installer ----

Task<void> UpdateService::runInstaller(std::string path) {
  auto& state = processState();
  if (state.installing) throw StateError("An update is being installed");
  // Set before the first wait, so a second call on the loop is refused. The failure is caught
  // below so that the flag is cleared in that case too.
  state.installing = true;
  auto install = awaited::failure(_install(std::move(path)));
  const std::exception_ptr failure = co_await std::move(install);
  processState().installing = false;
  if (failure) std::rethrow_exception(failure);
}

Task<void> UpdateService::_install(std::string path) {
  // Opened once: the file hashed here is the one made executable and
  // started, whatever is put at the path in between.
  UniqueFd installer;
  // A copy, because the process-wide record may be reset or replaced during the waits below.
  const auto verified = processState().verified;
  bool valid = false;
  if (verified && verified->path == std::filesystem::path(path)) {
    try {
      installer = update_files::openInstaller(path);
      auto hash = _sha256Off(installer.get(), path);
      const auto digest = co_await std::move(hash);
      // The fresh digest ties the open file to the record, and the signature is verified again
      // with this service's keys.
      valid = digest == verified->digest &&
              update_signature::verify(verified->version, verified->digest, verified->signature, _keys);
    } catch (const Error&) {
      // A file that cannot be opened or read ends in the same error as a wrong digest.
      valid = false;
    }
  }
  if (!valid) throw StateError(kVerificationFailed);
  // Runs after the file has passed and before anything is started; if the hook fails, the
  // installer is not launched and the process stays.
  if (beforeExit) {
    auto hook = beforeExit();
    co_await std::move(hook);
  }
  // Changes the mode through the descriptor, so it applies to the file that was hashed even if the
  // path now names another.
  if (::fchmod(installer.get(), 0700) != 0) throw Error("Cannot make " + path + " executable");
  if (_options.spawn) {
    _options.spawn(installer.get(), path);
  } else {
    platform::startDetached(installer.get(), path);
  }
  // Closes this side's descriptor once the start call has returned, then leaves 500 ms before the
  // process ends.
  installer.reset();
  auto wait = _clock.sleepFor(kExitDelay);
  co_await std::move(wait);
  if (_options.exit) {
    _options.exit();
  } else {
    platform::exitNow();
  }
}

}  // namespace talpex
