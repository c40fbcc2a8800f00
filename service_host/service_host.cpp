#include "service_host/service_host.h"

#include <fmt/format.h>

#include "app/core/ipc/worker_contract.h"
#include "app/core/ipc/unix_socket.h"
#include "service_host/service_log.h"

namespace talpex {

ServiceHost::ServiceHost(Places places, OnRunning onRunning)
    : _places(std::move(places)), _onRunning(std::move(onRunning)) {}

void ServiceHost::requestStop() {
  // The stop control is only taken once the service runs; before that the
  // start loop sees the flag and ends with 995.
  if (_running) _status.stopPending();
  std::lock_guard guard(_lock);
  _stopRequested = true;
  _changed.notify_all();
}

bool ServiceHost::_waitStop(std::chrono::milliseconds limit) {
  std::unique_lock lock(_lock);
  return _changed.wait_for(lock, limit, [&] { return _stopRequested; });
}

int ServiceHost::_startWorker() {
  if (_places.ownDir.empty()) return ENOENT;
  const auto path = _places.ownDir / worker_contract::workerProgram;
  ChildGroup::LaunchPlan plan;
  plan.program = path.string();
  int error = 0;
  _worker = ChildGroup::start(plan, error);
  if (error != 0) return error;
  service_log::line(fmt::format("worker started pid={} path={}", _worker.pid(), path.string()));
  return 0;
}

bool ServiceHost::_ready() {
  // The worker's own listener, not a file left by an earlier one.
  auto inode = unix_socket::listenerInode(_places.socketPath.string());
  return inode && unix_socket::processHoldsSocket(_worker.pid(), *inode);
}

int ServiceHost::_awaitReady() {
  const auto deadline = std::chrono::steady_clock::now() + kReadyLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (_waitStop(std::chrono::milliseconds(0))) return kAborted;
    if (!_worker.leaderRunning()) {
      int code = _worker.exitCode().value_or(kProcessAborted);
      service_log::line(fmt::format("worker exited before pipe ready code={}", code));
      return code == 0 ? kProcessAborted : code;
    }
    if (_ready()) return 0;
    _status.startPending();
    if (_waitStop(kPass)) return kAborted;
  }
  service_log::line(fmt::format("worker pipe readiness timed out after {} ms", kReadyLimit.count()));
  return kRequestTimeout;
}

int ServiceHost::_awaitEnd() {
  for (;;) {
    if (_waitStop(std::chrono::milliseconds(50))) {
      service_log::line("service stop requested");
      return 0;
    }
    if (!_worker.leaderRunning()) {
      int code = _worker.exitCode().value_or(0);
      service_log::line(fmt::format("worker exited unexpectedly code={}", code));
      return code == 0 ? kProcessAborted : code;
    }
  }
}

int ServiceHost::run() {
  _status.startPending();
  int code = _startWorker();
  if (code == 0) {
    code = _awaitReady();
    if (code == 0) {
      service_log::line("service running; named pipe is ready");
      _running = true;
      _status.running();
      if (_onRunning) _onRunning();
      code = _awaitEnd();
      _running = false;
      _status.stopPending();
    }
  }
  // Stopped follows only once the whole group is gone, so a quick restart
  // never finds the old worker still serving the socket; nor an orphan of
  // it in a group of its own (a core holding the product's ports).
  _worker.end(kWorkerGrace);
  ChildGroup::endAdopted(kWorkerGrace);
  _status.stopped(code);
  return code;
}

}  // namespace talpex
