/*
 * Decides at start whether a desktop proxy left set by an earlier run should be cleared. selfHeal
 * first asks whether the proxy is ours, then tunnelKeepsProxy asks the worker, and only a clear
 * yes leaves it in place.
 */
#include "app/ui/shell/proxy_residue.h"

#include "app/core/ipc/worker_contract.h"
#include "app/core/runtime/json_read.h"

namespace talpex::proxy_residue {

namespace {

// Whether the worker answers that a tunnel runs in system-proxy mode; false
// for any other answer and for any failure to get one.
Task<bool> tunnelKeepsProxy(const NamedPipeClient& worker) {
  try {
    Json request{{std::string(worker_contract::cmdKey), std::string(worker_contract::statusCmd)}};
    auto exchange =
        worker.send(std::move(request), worker_contract::statusOpenLimit, worker_contract::statusReplyLimit);
    const Json reply = co_await std::move(exchange);
    const auto running = reply.find(worker_contract::runningKey);
    const auto mode = reply.find(worker_contract::modeKey);
    // Types are tested before get, which throws on a mismatch. A reply with running true but a
    // missing or non-text mode therefore counts as no.
    co_return running != reply.end() && running->is_boolean() && running->get<bool>() && mode != reply.end() &&
        mode->is_string() && mode->get<std::string>() == worker_contract::systemProxyMode;
  } catch (...) {
    co_return false;
  }
}

}  // namespace

// Both references must outlive the task, which uses them across its waits, and log must hold a
// callable, since it is called without a test.
Task<void> selfHeal(WindowsSystemProxy& proxy, const NamedPipeClient& worker, LogSink log, DebugConsole console) {
  auto ours = proxy.isOurs();
  if (!co_await std::move(ours)) co_return;
  log("self-heal: found our proxy residue, checking service status");
  auto keeps = tunnelKeepsProxy(worker);
  if (co_await std::move(keeps)) {
    log("self-heal: service in system-proxy mode, keeping proxy");
    co_return;
  }
  debug_console::say(console, "Self-heal: clearing stale Talpex system proxy");
  log("self-heal: clearing stale system proxy");
  auto clear = proxy.disableIfOurs();
  co_await std::move(clear);
}

}  // namespace talpex::proxy_residue
