/*
 * Sends start, stop and status commands to the tunnel worker over a named pipe and brings the
 * desktop proxy, the two state flags and the telemetry in line with the replies. Each command
 * takes a place in one queue and waits for its turn before it talks to the worker. Starts and
 * stops also raise a shared request number; a start compares it when its reply arrives, and if a
 * newer request exists it leaves flags and proxy alone. The proxy is on only while the worker
 * reports system-proxy mode, so every path that finds otherwise puts it back.
 */
#include "app/features/vpn/providers/vpn_service.h"

#include <filesystem>
#include <iostream>
#include <utility>

#include "app/core/runtime/awaited.h"
#include "app/core/runtime/spawn.h"
#include "app/core/runtime/utf_text.h"
#include "app/core/utils/ui_log.h"
#include "app/features/vpn/core/vpn_cores.h"

namespace talpex {
namespace {

namespace wc = worker_contract;

// A text value as itself, anything else as its JSON text; none when absent.
std::optional<std::string> textOf(const Json& reply, std::string_view key) {
  // A key that is present with a JSON null gives the text "null"; only a missing key gives none.
  // The number 5 gives "5".
  const auto it = reply.find(key);
  if (it == reply.end()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}

// A missing or non-text mode counts as a full tunnel. The type is tested first because get_ref
// throws on a mismatch.
bool isSystemProxyMode(const Json& reply) {
  const auto it = reply.find(wc::modeKey);
  return it != reply.end() && it->is_string() && it->get_ref<const std::string&>() == wc::systemProxyMode;
}

// Gives the folder of the running executable, so /opt/app/ui gives /opt/app; an unreadable link
// gives an empty path instead of an exception.
std::filesystem::path programDir() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self.parent_path();
}

// Whether the awaiting caller cancelled its wait. Read inline: awaiting any
// further coroutine of a cancelled one throws.
bool stoppedWaiting(const asio::cancellation_state& state) {
  return state.cancelled() != asio::cancellation_type::none;
}

// The error must not be null, since rethrowing a null pointer is undefined; callers test it first.
// Rethrowing is the only way to reach the text inside an exception_ptr.
std::string failureText(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace

VpnService::VpnService() : VpnService(Collaborators{}) {}

// Each collaborator left empty gets its default here, so the methods use them without null checks.
// The core is held by reference, so one passed in must outlive the service.
VpnService::VpnService(Collaborators c)
    : _core(c.core ? *c.core : static_cast<VpnCore&>(VpnCores::active())),
      _pipe(c.pipe ? std::move(c.pipe) : std::make_shared<const NamedPipeClient>()),
      _services(c.services ? std::move(c.services)
                           : std::make_shared<const WindowsServiceManager>(
                                 WindowsServiceManager::Options{.programDir = programDir(), .notifyParent = {}})),
      _proxy(c.proxy ? std::move(c.proxy) : std::make_shared<WindowsSystemProxy>()),
      _adapterProbe(c.adapterProbe ? std::move(c.adapterProbe) : std::make_shared<const WinAdapterProbe>()),
      _telemetry(c.telemetry ? *c.telemetry : NodeTelemetry::instance()),
      _clock(c.clock ? *c.clock : Clock::system()),
      _consoleSink(std::move(c.console)) {}

Task<void> VpnService::startVpn(const VpnNode& node, const std::vector<VpnNode>& nodes) {
  // Its place in line is taken now; the configuration is made meanwhile.
  auto turn = _commands.take();
  // Numbered before the configuration is made, so a stop asked meanwhile counts as newer. Example:
  // this start holds 1 and the stop raises the counter to 2; the start still goes first in line,
  // but its reply then changes neither flags nor proxy.
  const std::uint64_t request = ++_tunnelRequests;
  // A generation failure reaches the caller as it is: nothing logged or counted.
  auto generate = _core.generateConfig(node, nodes);
  Json config = co_await std::move(generate);
  // The failure is caught as a value because co_await is not allowed inside a catch block, and the
  // executor is awaited below. The same exception is rethrown after logging.
  auto run = awaited::failure(_runStart(turn, node, std::move(config), request));
  const std::exception_ptr failure = co_await std::move(run);
  if (failure) {
    const Executor executor = co_await asio::this_coro::executor;
    _onStartFailure(executor, failureText(failure));
    std::rethrow_exception(failure);
  }
}

Task<void> VpnService::_runStart(TurnQueue::Turn& turn, const VpnNode& node, Json config, std::uint64_t request) {
  auto ready = turn.ready();
  co_await std::move(ready);
  auto ensure = _services->ensureRunning();
  co_await std::move(ensure);
  // Taken after the queue and the service start, so the logged time covers the pipe exchange
  // alone.
  const SteadyTime started = _clock.steadyNow();
  auto send = _sendStart(node, std::move(config));
  const Json reply = co_await std::move(send);
  // Compared only after the reply, since a newer request may have come in during the wait.
  const bool current = request == _tunnelRequests;
  auto apply = _applyStartReply(reply, started, current);
  co_await std::move(apply);
  if (current) _isRunning = true;
}

Task<Json> VpnService::_sendStart(const VpnNode& node, Json config) {
  _console("Sending start request to VPN Service via named pipe...");
  UiLog::log("start: sending pipe start (node=" + node.id + ")");
  Json request;
  request[std::string(wc::cmdKey)] = wc::startCmd;
  request[std::string(wc::configKey)] = std::move(config);
  auto send = _pipe->send(std::move(request), kStartOpen, kStartReply);
  co_return co_await std::move(send);
}

// An overtaken reply is still logged and counted, because the worker did answer that start; only
// the flag and the proxy are kept from it.
Task<void> VpnService::_applyStartReply(const Json& reply, SteadyTime started, bool current) {
  _console("VPN Service Started (pipe): " + reply.dump());
  const auto elapsed = toMillis(_clock.steadyNow() - started);
  UiLog::log("start: pipe responded mode=" + textOf(reply, wc::modeKey).value_or("null") + " (" + std::to_string(elapsed) +
             "ms)");
  const bool degraded = isSystemProxyMode(reply);
  if (current) _isDegraded = degraded;
  if (degraded) {
    const auto reason = textOf(reply, wc::fallbackReasonKey);
    _console("VPN degraded to system-proxy mode: " + reason.value_or("(no reason)"));
    // A missing reason is counted as empty text; the "(no reason)" wording is for the console
    // only.
    _telemetry.recordTunFallback(reason.value_or(""), _classifier());
    const Executor executor = co_await asio::this_coro::executor;
    _probeAdapters(executor, "degraded");
  } else {
    _telemetry.recordTunOk();
  }
  // The desktop proxy follows the latest request: a later stop puts it back itself.
  if (!current) co_return;
  // A full tunnel also clears a proxy that an earlier degraded run left on. An exception from
  // either call leaves through _runStart, so the start is reported as failed.
  if (degraded) {
    auto enable = _proxy->enable();
    co_await std::move(enable);
  } else {
    auto disable = _proxy->disableIfOurs();
    co_await std::move(disable);
  }
}

// Covers a failure at any step of _runStart, from the service start to the proxy. The executor is
// passed in because a plain function cannot await its own.
void VpnService::_onStartFailure(Executor executor, const std::string& text) {
  _console("Failed to start VPN via Service: " + text);
  UiLog::log("start: FAILED: " + oneLine(text));
  _telemetry.recordStartFailureIfTun(text, _classifier());
  _probeAdapters(std::move(executor), "startFailed");
}

// The number is raised before waiting in line, so a start still in progress learns at once that it
// is overtaken. The proxy is put back before the worker is told to stop, so the desktop is not
// left pointing at a proxy that has gone. A pipe failure is only logged, and the tunnel counts as
// stopped either way.
Task<void> VpnService::stopVpn() {
  auto turn = _commands.take();
  ++_tunnelRequests;
  auto ready = turn.ready();
  co_await std::move(ready);
  _console("Sending stop request to VPN Service...");
  UiLog::log("stop: begin");
  auto disable = _proxy->disableIfOurs();
  co_await std::move(disable);
  _isDegraded = false;
  auto send = awaited::failure(_sendStop());
  const std::exception_ptr failure = co_await std::move(send);
  if (failure) _console("Error calling stop service: " + failureText(failure));
  _isRunning = false;
}

Task<void> VpnService::_sendStop() {
  Json request;
  request[std::string(wc::cmdKey)] = wc::stopCmd;
  auto send = _pipe->send(std::move(request), kStopOpen, kStopReply);
  const Json reply = co_await std::move(send);
  _console("Stop response (pipe): " + reply.dump());
  UiLog::log("stop: pipe responded");
}

// Waits in line like the others but leaves the request number alone, so a query never makes a
// start look overtaken. False covers a worker that is not running, a pipe failure, an abandoned
// wait and a proxy that could not be set.
Task<bool> VpnService::checkStatus() {
  auto turn = _commands.take();
  auto ready = turn.ready();
  co_await std::move(ready);
  Json request;
  request[std::string(wc::cmdKey)] = wc::statusCmd;
  auto send = awaited::outcome(_pipe->send(std::move(request), kStatusOpen, kStatusReply));
  const auto status = co_await std::move(send);
  const std::optional<Json>& reply = status.value;
  // A caller that stopped waiting (a time-out race) has moved on, perhaps to
  // a tunnel of its own: a late answer must not touch that tunnel's proxy.
  const asio::cancellation_state waiting = co_await asio::this_coro::cancellation_state;
  if (stoppedWaiting(waiting)) co_return false;
  if (reply) {
    const auto running = reply->find(wc::runningKey);
    // Only a real boolean true counts; the text "true" reads as not running. A mode sent along
    // with running=false is ignored on the next line.
    _isRunning = running != reply->end() && running->is_boolean() && running->get<bool>();
    _isDegraded = _isRunning && isSystemProxyMode(*reply);
    auto sync = awaited::failure(_isDegraded ? _proxy->enable() : _proxy->disableIfOurs());
    const std::exception_ptr failed = co_await std::move(sync);
    if (!failed) co_return _isRunning;
    // The wait may have been given up during the proxy step, so it is checked again before the
    // proxy is touched once more.
    if (stoppedWaiting(waiting)) co_return false;
  }
  // Reached without a reply or after a failed proxy step. The answer is then false even if the
  // worker said it was running.
  _isDegraded = false;
  auto disable = _proxy->disableIfOurs();
  co_await std::move(disable);
  co_return false;
}

Task<void> VpnService::stopVpnBeforeExit() {
  auto stop = stopVpn();
  co_await std::move(stop);
}

// Joins lines for the log, so "a\nb" becomes "a | b". The limit is counted in UTF-16 units after
// joining, separators included, and the ellipsis comes on top of it.
std::string VpnService::oneLine(std::string_view text) {
  std::string joined;
  joined.reserve(text.size());
  for (const char ch : utf_text::decodeLenient(text)) {
    if (ch == '\n') {
      joined += " | ";
    } else {
      joined += ch;
    }
  }
  if (utf_text::utf16Length(joined) <= kOneLineLimit) return joined;
  return utf_text::utf16Prefix(joined, kOneLineLimit) + "\u2026";
}

// Starts the probe and returns without waiting, so a slow one does not hold up the start or its
// error.
void VpnService::_probeAdapters(Executor executor, std::string tag) {
  // The probe owns its copy of the prober, so its end and its failure never reach the bridge.
  auto probe = _adapterProbe;
  auto run = spawn::invoke([probe, tag = std::move(tag)]() -> Task<void> {
    auto log = probe->logThirdPartyAdapters(tag);
    co_await std::move(log);
  });
  spawn::start(std::move(executor), std::move(run));
}

// Captures the core and not the service, so the returned function stays usable as long as the core
// exists.
NodeTelemetry::Classifier VpnService::_classifier() const {
  VpnCore* core = &_core;
  return [core](std::string_view failure) { return core->startFailureBucket(failure); };
}

void VpnService::_console(std::string_view line) const {
  if (_consoleSink) {
    _consoleSink(line);
  } else {
    std::cout << line << '\n' << std::flush;
  }
}

}  // namespace talpex
