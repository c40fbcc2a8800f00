/*
 * Points the desktop's proxy settings at the app's local server and later puts the user's settings
 * back. Enabling first saves the user's values to a snapshot file; disabling acts only while the
 * HTTP proxy is still ours, restores from that file and then clears its ProxySetByTalpex flag.
 * Each operation runs as a job on one SerialQueue with a bounded wait. A job that outlasts the
 * wait is abandoned, not stopped, so jobs work on the Shared block instead of the object.
 */
#include "app/core/utils/windows_system_proxy.h"

#include <iostream>

#include <fmt/format.h>

#include "app/core/runtime/atomic_file.h"
#include "app/core/runtime/errors.h"
#include "app/core/runtime/json_read.h"
#include "app/core/runtime/thread_call.h"
#include "app/core/runtime/timeout.h"
#include "app/core/utils/ui_log.h"
#include "app/platform/platform.h"

namespace talpex {
namespace {

using ProxyScheme = ProxySettings::Scheme;
using ProxyEndpoint = ProxySettings::Endpoint;

// Also counted as ours: with this address set, enable() takes no snapshot and disableIfOurs() will
// undo it.
constexpr std::string_view kOtherServers[] = {"127.0.0.1:2080"};

// No endpoint becomes "", which isOurValue() rejects and parseServer() turns back into none.
std::string serverText(const std::optional<ProxyEndpoint>& e) {
  return e ? fmt::format("{}:{}", e->host, e->port) : std::string();
}

// "host:port" back to an endpoint; "" or a text without a port is none.
std::optional<ProxyEndpoint> parseServer(const std::string& text) {
  // The last colon splits host from port, so "::1:8080" gives host "::1" and port 8080. A port
  // that stoi cannot read, or that overflows, throws and also gives none.
  auto colon = text.rfind(':');
  if (text.empty() || colon == std::string::npos || colon == 0) return std::nullopt;
  try {
    return ProxyEndpoint{text.substr(0, colon), std::stoi(text.substr(colon + 1))};
  } catch (...) {
    return std::nullopt;
  }
}

const ProxyEndpoint& ourEndpoint() {
  static const ProxyEndpoint e{std::string(WindowsSystemProxy::kHost), WindowsSystemProxy::kPort};
  return e;
}

std::string elapsedMs(Clock& clock, SteadyTime since) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(clock.steadyNow() - since).count());
}

}  // namespace

// Held by shared_ptr in each job, so a job that outlives the wait, or the WindowsSystemProxy,
// still has valid state.
struct WindowsSystemProxy::Shared {
  SettingsFactory settings;
  std::filesystem::path snapshotFile;
  ConsoleSink console;
};

const std::vector<std::string>& WindowsSystemProxy::bypassList() {
  static const std::vector<std::string> list = {"localhost",  "127.0.0.0/8",   "::1",
                                                "10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16"};
  return list;
}

bool WindowsSystemProxy::isOurValue(std::string_view server) {
  if (server == kServer) return true;
  for (auto other : kOtherServers) {
    if (server == other) return true;
  }
  return false;
}

WindowsSystemProxy::WindowsSystemProxy(Clock& clock, Options options)
    : _clock(clock), _shared(std::make_shared<Shared>()), _queue(std::make_shared<SerialQueue>()) {
  _shared->settings = options.settings ? std::move(options.settings)
                                       : SettingsFactory([] { return platform::proxySettings(); });
  _shared->snapshotFile =
      options.snapshotFile.empty() ? platform::folders().appSupport() / "system-proxy.json" : options.snapshotFile;
  _shared->console = options.console ? std::move(options.console)
                                     : ConsoleSink([](std::string_view line) { std::cout << line << std::endl; });
}

WindowsSystemProxy::WindowsSystemProxy(Clock& clock) : WindowsSystemProxy(clock, Options{}) {}

std::string WindowsSystemProxy::_enableSync(Shared& shared) {
  auto settings = shared.settings();
  const std::string mode = settings->mode();
  const auto http = settings->endpoint(ProxyScheme::http);
  const auto https = settings->endpoint(ProxyScheme::https);
  const auto ignore = settings->ignoreHosts();
  // All four must match: with our address set but the mode at "none", the settings are written
  // again.
  if (mode == "manual" && http == ourEndpoint() && https == ourEndpoint() && ignore == bypassList()) {
    return "already-set, skipped";
  }
  // When our address is already set, the existing snapshot stays as it is; taking a new one would
  // record our own server as the user's.
  if (!isOurValue(serverText(http))) {
    // The user's values are kept before anything is changed; a snapshot that
    // cannot be stored stops the operation here, with nothing changed.
    Json snapshot = {{"PrevMode", mode},
                     {"PrevHttp", serverText(http)},
                     {"PrevHttps", serverText(https)},
                     {"PrevIgnoreHosts", ignore},
                     {"ProxySetByTalpex", true}};
    atomic_file::write(shared.snapshotFile, snapshot.dump(2));
  }
  // One change: the mode switches the proxy on together with its address.
  settings->setEndpoint(ProxyScheme::http, ourEndpoint());
  settings->setEndpoint(ProxyScheme::https, ourEndpoint());
  settings->setIgnoreHosts(bypassList());
  settings->setMode("manual");
  settings->sync();
  return fmt::format("applied ({})", kServer);
}

std::string WindowsSystemProxy::_disableIfOursSync(Shared& shared) {
  auto settings = shared.settings();
  if (!isOurValue(serverText(settings->endpoint(ProxyScheme::http)))) return "not-ours, skipped";
  Json snapshot;
  try {
    auto text = atomic_file::read(shared.snapshotFile);
    if (text) snapshot = json_read::parse(*text);
  } catch (const Error&) {
    snapshot = Json();  // unreadable: as if none were kept
  }
  // A snapshot whose flag was cleared by an earlier restore no longer counts, so old values are
  // not put back a second time.
  const bool kept = snapshot.is_object() && snapshot.value("ProxySetByTalpex", false) == true;
  if (!kept) {
    settings->setEndpoint(ProxyScheme::http, std::nullopt);
    settings->setEndpoint(ProxyScheme::https, std::nullopt);
    settings->setMode("none");
    settings->sync();
    return "disabled (no snapshot)";
  }
  settings->setEndpoint(ProxyScheme::http, parseServer(snapshot.value("PrevHttp", "")));
  settings->setEndpoint(ProxyScheme::https, parseServer(snapshot.value("PrevHttps", "")));
  std::vector<std::string> ignore;
  if (const Json* list = json_read::find(snapshot, "PrevIgnoreHosts"); list && list->is_array()) {
    for (const auto& h : *list) {
      if (h.is_string()) ignore.push_back(h.get<std::string>());
    }
  }
  // An empty, missing or null list is written as no list.
  settings->setIgnoreHosts(ignore.empty() ? std::nullopt : std::optional(ignore));
  const std::string mode = snapshot.value("PrevMode", "");
  settings->setMode(mode.empty() ? "none" : mode);
  settings->sync();  // throws unless the store reads back the user's values
  // The flag goes only after sync() has succeeded; a failure before this leaves the snapshot
  // marked as still to be restored.
  snapshot.erase("ProxySetByTalpex");
  atomic_file::write(shared.snapshotFile, snapshot.dump(2));
  return "restored snapshot";
}

bool WindowsSystemProxy::_isOursSync(Shared& shared) {
  return isOurValue(serverText(shared.settings()->endpoint(ProxyScheme::http)));
}

// The launcher holds the queue weakly, so it does not keep the queue alive; once the queue is
// gone, the job is dropped without running.
thread_call::Launcher WindowsSystemProxy::_onQueue() const {
  std::weak_ptr<SerialQueue> queue = _queue;
  return [queue](thread_call::Job job) {
    if (auto q = queue.lock()) q->submit(std::move(job));
  };
}

// Runs one operation on the queue and reports it. Timeouts and exceptions end in the log and on
// the console, so the caller cannot tell them from success.
Task<void> WindowsSystemProxy::_runOp(std::string name, std::function<std::string(Shared&)> operation) {
  // Taken before the job is queued, so the logged time includes the wait behind earlier jobs.
  const SteadyTime started = _clock.steadyNow();
  auto shared = _shared;
  auto work = thread_call::run<std::string>([shared, operation] { return operation(*shared); }, _onQueue());
  auto bounded = timeout::within(_clock, kWait, std::move(work), "sysproxy " + name);
  try {
    std::string result = co_await std::move(bounded);
    // A result such as "not-ours, skipped" changed nothing and is not logged.
    if (!result.ends_with("skipped")) {
      UiLog::log(fmt::format("sysproxy: {} \u2192 {} ({}ms)", name, result, elapsedMs(_clock, started)));
    }
  } catch (const TimeoutError&) {
    UiLog::log(fmt::format("sysproxy: {} TIMEOUT after {}s \u2014 wininet/registry hung in worker, abandoned", name,
                           std::chrono::duration_cast<std::chrono::seconds>(kWait).count()));
    shared->console(fmt::format("WindowsSystemProxy: {} timed out", name));
  } catch (const std::exception& e) {
    const std::string error = errors::describe(e);
    UiLog::log(fmt::format("sysproxy: {} failed: {}", name, error));
    shared->console(fmt::format("WindowsSystemProxy: {} failed: {}", name, error));
  }
}

Task<void> WindowsSystemProxy::enable() {
  auto op = _runOp("enable", &WindowsSystemProxy::_enableSync);
  co_await std::move(op);
}

Task<void> WindowsSystemProxy::disableIfOurs() {
  auto op = _runOp("disable", &WindowsSystemProxy::_disableIfOursSync);
  co_await std::move(op);
}

// False means either not ours or not known, since a timeout or a failed read also ends there. The
// check goes through the same queue as the changes, so it takes its turn behind those submitted
// earlier.
Task<bool> WindowsSystemProxy::isOurs() {
  auto shared = _shared;
  auto work = thread_call::run<bool>([shared] { return _isOursSync(*shared); }, _onQueue());
  auto bounded = timeout::within(_clock, kWait, std::move(work), "sysproxy isOurs");
  try {
    co_return co_await std::move(bounded);
  } catch (const TimeoutError&) {
    UiLog::log("sysproxy: isOurs TIMEOUT \u2014 worker abandoned");
  } catch (const std::exception& e) {
    shared->console(fmt::format("WindowsSystemProxy: isOurs failed: {}", errors::describe(e)));
  }
  co_return false;
}

}  // namespace talpex
