#include "service_host/service_host.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "app/core/ipc/worker_contract.h"
#include "app/core/ipc/unix_socket.h"
#include "service_host/service_log.h"

namespace talpex {
namespace {

// Whether the file this process was started from was replaced at its path:
// a package upgrade puts a new file there (the kernel then marks the old
// one's link " (deleted)"). A file removed and not replaced is no reason to
// end: nothing could be started again from it.
bool ownProgramReplaced() {
  constexpr std::string_view kDeleted = " (deleted)";
  std::error_code ec;
  const std::string link = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec || !link.ends_with(kDeleted)) return false;
  return std::filesystem::exists(link.substr(0, link.size() - kDeleted.size()), ec);
}

}  // namespace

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

bool ServiceHost::_waitStop(std::optional<std::chrono::milliseconds> limit, const ChildGroup* worker, int alsoFd) {
  pollfd fds[3] = {{_stop.get(), POLLIN, 0}, {worker ? worker->leaderEndFd() : -1, POLLIN, 0}, {alsoFd, POLLIN, 0}};
  // Without a descriptor for the worker's end (an old kernel), look again
  // at every pass.
  if (worker && fds[1].fd < 0) limit = std::min(limit.value_or(kPass), kPass);
  const int timeout = limit ? static_cast<int>(limit->count()) : -1;
  int n;
  do {
    n = ::poll(fds, 3, timeout);
  } while (n < 0 && errno == EINTR);
  return n > 0 && (fds[0].revents & POLLIN) != 0;
}

void ServiceHost::_watchProgramFolder() {
  _programFolder = UniqueFd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  // dpkg puts a new file in place by a rename; a removal is noted too.
  if (!_programFolder.valid() ||
      ::inotify_add_watch(_programFolder.get(), _places.ownDir.c_str(), IN_MOVED_TO | IN_CREATE | IN_DELETE) < 0) {
    service_log::line(fmt::format("cannot watch the program folder error={}", errno));
    _programFolder = UniqueFd();
  }
}

bool ServiceHost::_programFolderChanged() {
  if (!_programFolder.valid()) return false;
  bool changed = false;
  alignas(inotify_event) char buffer[4096];
  while (::read(_programFolder.get(), buffer, sizeof buffer) > 0) changed = true;
  return changed;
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
  // Set once an upgrade replaced the program while a core ran: from then on
  // the host looks at each pass whether one still runs.
  bool upgraded = false;
  for (;;) {
    const auto limit = upgraded ? std::optional(kUpgradeLook) : std::nullopt;
    if (_waitStop(limit, &_worker, _programFolder.get())) {
      service_log::line("service stop requested");
      return 0;
    }
    if (!_worker.leaderRunning()) {
      int code = _worker.exitCode().value_or(0);
      service_log::line(fmt::format("worker exited unexpectedly code={}", code));
      return code == 0 ? kProcessAborted : code;
    }
    // After an upgrade the old programs run on until no tunnel is up (the
    // worker's children are its cores); then the host ends to be started
    // again from the new files.
    if (!_programFolderChanged() && !upgraded) continue;
    if (!ownProgramReplaced()) continue;
    if (ChildGroup::liveChildrenOf(_worker.pid()).empty()) {
      service_log::line("program replaced and no core runs; ending to restart");
      _replaced = true;
      return 0;
    }
    if (!upgraded) service_log::line("program replaced; restarting once no core runs");
    upgraded = true;
  }
}

int ServiceHost::exitStatus(int code) const {
  if (_replaced) return kRestartStatus;
  return code == 0 || code == kAborted ? 0 : 1;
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
      _watchProgramFolder();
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
