#include "service_host/service_host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "app/core/ipc/socket_activation.h"
#include "app/core/ipc/unix_socket.h"
#include "app/core/ipc/worker_contract.h"
#include "app/core/runtime/errors.h"
#include "app/platform/linux/trusted_path.h"
#include "service_host/service_log.h"

extern char** environ;

namespace talpex {
namespace {

constexpr std::string_view kDeleted = " (deleted)";

// What became of the file this process was started from.
enum class OwnProgram { inPlace, replaced, removed };

// A package upgrade puts a new file at the program's path (the kernel then
// marks the old one's link " (deleted)"); a removal leaves nothing there.
OwnProgram ownProgram() {
  std::error_code ec;
  const std::string link = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec || !link.ends_with(kDeleted)) return OwnProgram::inPlace;
  const bool somethingThere = std::filesystem::exists(link.substr(0, link.size() - kDeleted.size()), ec);
  return somethingThere ? OwnProgram::replaced : OwnProgram::removed;
}

// Whether this process runs in the machine's own user namespace, which maps
// every uid to itself. In a namespace of its own (the demo's, started by a
// user) root's files show as the overflow uid, and whatever runs there has
// no more rights than that user has.
bool machineUserNamespace() {
  std::ifstream map("/proc/self/uid_map");
  std::uint64_t inside = 1, outside = 1, count = 0;
  return static_cast<bool>(map >> inside >> outside >> count) && inside == 0 && outside == 0 &&
         count == 4294967295u;
}

// The worker's program opened to be run by descriptor; an empty descriptor
// with `error` set when it cannot be. It is run only when root (or this
// user) alone may change it and every folder above it: whoever else could
// would run code as root. In a user namespace of its own the owners cannot
// be told apart, and the worker gains nothing there.
UniqueFd openWorker(const std::filesystem::path& path, int& error) {
  error = 0;
  UniqueFd program;
  if (machineUserNamespace()) {
    try {
      program = trusted_path::openFile(path);
    } catch (const Error& e) {
      service_log::line(fmt::format("worker refused: {}", e.message()));
      error = ServiceHost::kRefused;
      return {};
    }
    if (!program.valid()) error = ENOENT;
    return program;
  }
  program.reset(::open(path.c_str(), O_PATH | O_CLOEXEC));
  if (!program.valid()) error = errno;
  return program;
}

UniqueFd eventFd() {
  UniqueFd fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!fd.valid()) throw std::system_error(errno, std::generic_category(), "eventfd");
  return fd;
}

void raise(int fd) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto n = ::write(fd, &one, sizeof one);
}

}  // namespace

ServiceHost::ServiceHost(Places places, OnRunning onRunning, Restarts restarts)
    : _places(std::move(places)),
      _onRunning(std::move(onRunning)),
      _restarts(restarts),
      _stop(eventFd()),
      _restart(eventFd()) {
  try {
    _handed = socket_activation::take(_places.socketPath.string());
  } catch (const Error& e) {
    _handedRefusal = e.message();
  }
}

void ServiceHost::requestStop() {
  // The stop control is only taken once the service runs; before that the
  // start loop sees the request and ends with 995.
  if (_running) _status.stopPending();
  raise(_stop.get());
}

void ServiceHost::requestRestart() { raise(_restart.get()); }

bool ServiceHost::_waitStop(std::optional<std::chrono::milliseconds> limit, const ChildGroup* worker,
                            const std::vector<int>& also) {
  std::vector<pollfd> fds{{_stop.get(), POLLIN, 0}, {worker ? worker->leaderEndFd() : -1, POLLIN, 0}};
  for (const int fd : also) fds.push_back({fd, POLLIN, 0});
  // Without a descriptor for the worker's end (an old kernel), look again
  // at every pass.
  if (worker && fds[1].fd < 0) limit = std::min(limit.value_or(kPass), kPass);
  const int timeout = limit ? static_cast<int>(limit->count()) : -1;
  int n;
  do {
    n = ::poll(fds.data(), fds.size(), timeout);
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

bool ServiceHost::_restartRequested() {
  std::uint64_t count = 0;
  return ::read(_restart.get(), &count, sizeof count) == static_cast<ssize_t>(sizeof count);
}

std::vector<std::string> ServiceHost::_workerEnvironment() const {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "NOTIFY_SOCKET=", 14) != 0) env.emplace_back(*e);
  }
  if (_workerNotify) env.push_back("NOTIFY_SOCKET=" + _workerNotify->path());
  return env;
}

int ServiceHost::_startWorker() {
  if (!_handedRefusal.empty()) {
    service_log::line(fmt::format("handed socket refused: {}", _handedRefusal));
    return kRefused;
  }
  if (_places.ownDir.empty()) return ENOENT;
  const auto path = _places.ownDir / worker_contract::workerProgram;
  int refused = 0;
  const UniqueFd program = openWorker(path, refused);
  if (!program.valid()) return refused;
  ChildGroup::LaunchPlan plan;
  plan.program = path.string();
  plan.programFd = program.get();  // the file checked is the file run
  if (_handed.valid()) {
    try {
      _workerNotify.emplace(std::filesystem::temp_directory_path());
    } catch (const std::exception& e) {
      service_log::line(fmt::format("cannot make the worker's notify socket: {}", e.what()));
      return EIO;
    }
    plan.listenFds = {_handed.get()};
  }
  plan.environment = _workerEnvironment();
  int error = 0;
  _worker = ChildGroup::start(plan, error);
  if (error != 0) return error;
  service_log::line(fmt::format("worker started pid={} path={}", _worker.pid(), path.string()));
  return 0;
}

bool ServiceHost::_ready() {
  if (_handed.valid()) {
    // The socket exists before the worker does: ready is the worker's word
    // that it serves it.
    while (!_workerServes) {
      auto report = _workerNotify->receive(std::chrono::milliseconds(0));
      if (!report) break;
      _workerServes = NotifySocket::field(*report, "READY") == std::optional<std::string>("1");
    }
    return _workerServes;
  }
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

const char* ServiceHost::_restartDue() {
  const bool requested = _restartRequested();
  const bool changed = _programFolderChanged();
  if (!requested && !changed) return nullptr;
  const OwnProgram program = ownProgram();
  if (program == OwnProgram::removed) {
    if (requested) {
      service_log::line("restart requested, but the program was removed; running on");
    } else if (!_removalNoted) {
      service_log::line("program removed, not replaced; running on");
    }
    _removalNoted = true;
    return nullptr;
  }
  if (requested) return "restart requested";
  if (_restarts == Restarts::onRequestOrReplace && program == OwnProgram::replaced) return "program replaced";
  return nullptr;
}

int ServiceHost::_awaitEnd() {
  // Set once a restart is due: while a core runs, the host looks at each
  // pass whether one still does.
  const char* due = nullptr;
  std::vector<int> wakes{_restart.get()};
  if (_programFolder.valid()) wakes.push_back(_programFolder.get());
  for (;;) {
    const auto limit = due ? std::optional(kUpgradeLook) : std::nullopt;
    if (_waitStop(limit, &_worker, wakes)) {
      service_log::line("service stop requested");
      return 0;
    }
    if (!_worker.leaderRunning()) {
      int code = _worker.exitCode().value_or(0);
      service_log::line(fmt::format("worker exited unexpectedly code={}", code));
      return code == 0 ? kProcessAborted : code;
    }
    // The old programs run on until no tunnel is up (the worker's children
    // are its cores); then the host ends, to be started again from the
    // new files, under the unit systemd holds by then.
    const char* now = _restartDue();
    if (!due && !now) continue;
    if (ChildGroup::liveChildrenOf(_worker.pid()).empty()) {
      service_log::line(fmt::format("{} and no core runs; ending to restart", due ? due : now));
      _replaced = true;
      return 0;
    }
    if (!due) service_log::line(fmt::format("{}; restarting once no core runs", now));
    if (!due) due = now;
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
      // Watched before Running is told, so that no change after it is missed.
      if (_restarts == Restarts::onRequestOrReplace) _watchProgramFolder();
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
