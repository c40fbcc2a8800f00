#include "service_host/service_host.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include <fmt/format.h>

#include "app/core/ipc/worker_contract.h"
#include "app/core/ipc/unix_socket.h"
#include "service_host/service_log.h"

namespace talpex {

ServiceHost::ServiceHost(Places places, OnRunning onRunning)
    : _places(std::move(places)), _onRunning(std::move(onRunning)), _stop(::eventfd(0, EFD_CLOEXEC)) {
  if (!_stop.valid()) throw std::system_error(errno, std::generic_category(), "eventfd");
}

void ServiceHost::requestStop() {
  // The stop control is only taken once the service runs; before that the
  // start loop sees the request and ends with 995.
  if (_running) _status.stopPending();
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto n = ::write(_stop.get(), &one, sizeof one);
}

bool ServiceHost::_waitStop(std::optional<std::chrono::milliseconds> limit, const ChildGroup* worker) {
  pollfd fds[2] = {{_stop.get(), POLLIN, 0}, {worker ? worker->leaderEndFd() : -1, POLLIN, 0}};
  // Without a descriptor for the worker's end (an old kernel), look again
  // at every pass.
  if (worker && fds[1].fd < 0 && !limit) limit = kPass;
  const int timeout = limit ? static_cast<int>(limit->count()) : -1;
  int n;
  do {
    n = ::poll(fds, 2, timeout);
  } while (n < 0 && errno == EINTR);
  return n > 0 && (fds[0].revents & POLLIN) != 0;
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
    if (_waitStop(std::nullopt, &_worker)) {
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
