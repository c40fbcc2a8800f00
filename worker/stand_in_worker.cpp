#include "worker/stand_in_worker.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <iostream>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "app/core/ipc/socket_activation.h"
#include "app/core/ipc/worker_contract.h"
#include "app/core/ipc/worker_frame.h"
#include "app/core/runtime/errors.h"
#include "app/platform/linux/daemon_setup.h"
#include "app/platform/linux/tcp_listeners.h"
#include "app/platform/linux/trusted_path.h"
#include "worker/core_config_pins.h"
#include "worker/core_environment.h"

extern char** environ;

namespace talpex {
namespace {

using namespace std::chrono_literals;
namespace wc = worker_contract;

constexpr auto kPortsWait = 10s;
constexpr auto kCoreGrace = 3s;
// What ending a core's cgroup may take once its members were told to go.
constexpr auto kCgroupEnd = 2s;
constexpr const char* kCgroupPrefix = "core-";
constexpr const char* kConfigName = "core-config.json";
constexpr const char* kForeignTunnel = "tunnel belongs to another user";

// One log per uid, so no user reads the lines of the one before.
std::string coreLogName(uid_t uid) { return fmt::format("xray-{}.log", uid); }

Json errorReply(const std::string& text) { return Json{{wc::errorKey, text}}; }

// The worker's own texts travel without the client's "Exception: " prefix.
Json errorReply(const std::exception& e) {
  const auto* ours = dynamic_cast<const Error*>(&e);
  return errorReply(ours ? ours->message() : std::string(e.what()));
}

// A refusal the service's log keeps too (the worker's standard error).
void logRefusal(const Error& e) { std::cerr << "TalpexService: " << e.message() << std::endl; }

}  // namespace

StandInWorker::StandInWorker(Places places) : _places(std::move(places)) {}

int StandInWorker::run() {
  ChildGroup::becomeSubreaper();
  // Root works in the run folder: nobody else may own it or write in it.
  auto runFolder = PinnedFolder::open(_places.runDir, 0755);
  runFolder.requireOwn();
  // Callers' cores pass through to their own file; nobody lists the folder.
  _configFolder = runFolder.child("worker", 0711);
  // A configuration left by an earlier run holds secrets: never keep it.
  _configFolder->clear();
  _openCgroups();
  _watcherWake.reset(::eventfd(0, EFD_CLOEXEC));
  const std::string socketPath = (_places.runDir / wc::socketName).string();
  // Under systemd the socket unit listens and the service host hands the
  // socket on; the unit keeps its file for the next start.
  UniqueFd listener = socket_activation::take(socketPath);
  const bool handed = listener.valid();
  if (!handed) listener = unix_socket::listen(socketPath, 0666, 64);

  std::thread acceptor([this, fd = listener.get()] { _acceptLoop(fd); });
  std::thread watcher([this] { _watchCores(); });
  // The service host reports the service ready once the worker says it serves.
  sd_notify(0, "READY=1");
  std::thread signals([this] {
    daemon_setup::awaitStopSignal();
    std::lock_guard guard(_jobsLock);
    _stopping = true;
    _jobsReady.notify_all();
  });
  for (;;) {
    Job job;
    {
      std::unique_lock lock(_jobsLock);
      _jobsReady.wait(lock, [&] { return _stopping || !_jobs.empty(); });
      if (_jobs.empty()) break;
      job = std::move(_jobs.front());
      _jobs.pop_front();
    }
    job();
  }
  _endCore();
  if (!handed) ::unlink(socketPath.c_str());
  // The acceptor and any open connection die with the process.
  acceptor.detach();
  _wakeWatcher();
  watcher.join();
  signals.join();
  return 0;
}

void StandInWorker::_openCgroups() {
  const char* given = std::getenv(kCgroupsVariable);
  if (!given || std::string_view(given) != kCgroupsDelegated) return;
  std::string why;
  _cgroups = CgroupSubtree::own(why);
  if (!_cgroups) {
    std::cerr << "TalpexService: no cgroup to manage (" << why << "); a core's processes are ended by a sweep"
              << std::endl;
    return;
  }
  // Cores of an earlier worker in this subtree (one that was killed) go first.
  _cgroups->endAll(kCgroupPrefix, kCgroupEnd);
  std::cerr << "TalpexService: each core runs in a cgroup of its own below " << _cgroups->place().folder.string()
            << (_cgroups->place().unified ? " (cgroup v2)" : " (name=systemd)") << std::endl;
}

void StandInWorker::_wakeWatcher() const {
  const std::uint64_t one = 1;
  if (!_watcherWake.valid()) return;
  [[maybe_unused]] auto n = ::write(_watcherWake.get(), &one, sizeof one);
}

void StandInWorker::_watchCores() {
  UniqueFd end;
  std::uint64_t watched = 0;
  for (;;) {
    pollfd fds[2] = {{_watcherWake.get(), POLLIN, 0}, {end.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) {
      end.reset();
      _post([this, watched] { _endEndedCore(watched); });
    }
    if (fds[0].revents == 0) continue;
    std::uint64_t count = 0;
    [[maybe_unused]] auto n = ::read(_watcherWake.get(), &count, sizeof count);
    {
      std::lock_guard guard(_jobsLock);
      if (_stopping) return;
    }
    std::lock_guard guard(_coreLock);
    if (_coreGeneration != watched && _core.leaderEndFd() >= 0) {
      watched = _coreGeneration;
      end.reset(::fcntl(_core.leaderEndFd(), F_DUPFD_CLOEXEC, 0));
    }
  }
}

void StandInWorker::_acceptLoop(int listener) {
  for (;;) {
    UniqueFd connection(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.valid()) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      std::this_thread::sleep_for(50ms);
      continue;
    }
    try {
      // Over a cap, or no credentials: closed at once.
      auto peer = unix_socket::peer(connection.get());
      auto place = peer ? _connections.admit(peer->uid, connection.get()) : std::nullopt;
      if (!place) continue;
      // A thread that cannot be made drops the connection and its place with it.
      std::thread([this, connection = std::move(connection), place = std::move(*place), peer = *peer]() mutable {
        _serve(std::move(connection), place, peer);
      }).detach();
    } catch (const std::exception&) {
    }
  }
}

void StandInWorker::_serve(UniqueFd connection, ConnectionCap::Place& place, const unix_socket::Peer& peer) {
  const auto now = std::chrono::steady_clock::now();
  auto frame = worker_frame::read(connection.get(), now + kCountLimit, now + kRequestLimit, kMaxRequestBytes);
  // A read cut for another user is dropped, even one that had just ended.
  if (!place.readDone() || frame.io.status != worker_frame::Status::ok) return;
  Json reply;
  try {
    reply = _dispatch(std::move(frame.payload), peer);
  } catch (const std::exception& e) {
    reply = errorReply(e);
  }
  worker_frame::writeAll(connection.get(), worker_frame::encode(reply.dump()),
                         std::chrono::steady_clock::now() + kRequestLimit);
}

StandInWorker::Request StandInWorker::_read(std::string payload, const unix_socket::Peer& peer) {
  std::unique_lock large(_largeRequests, std::defer_lock);
  if (payload.size() > kSmallRequestBytes) large.lock();
  // The bytes go once the tree stands, the tree (before the lock) once the plan does.
  Json request = json_read::parse(std::exchange(payload, {}), kRequestBounds);
  if (!request.is_object()) throw Error("request is not an object");
  Request out{.cmd = request.value(std::string(wc::cmdKey), std::string()), .start = std::nullopt};
  if (out.cmd == wc::startCmd) {
    const auto config = request.find(wc::configKey);
    out.start = _planStart(config == request.end() ? Json() : std::move(*config), peer);
  }
  return out;
}

Json StandInWorker::_dispatch(std::string payload, const unix_socket::Peer& peer) {
  Request request = _read(std::move(payload), peer);
  if (request.cmd == wc::statusCmd) return _status();
  const uid_t uid = peer.uid;
  if (request.cmd == wc::stopCmd) return _onMainThread([this, uid] { return _stop(uid); });
  if (request.start) return _onMainThread([this, plan = std::move(*request.start)] { return _start(plan); });
  return errorReply(fmt::format("unknown command: {}", request.cmd));
}

StandInWorker::StartPlan StandInWorker::_planStart(Json config, const unix_socket::Peer& peer) const {
  // A caller's core reads its rule data with the caller's rights; root's only the installed copy.
  auto pinned = core_config_pins::apply(std::move(config), {.errorLog = _places.logDir / coreLogName(peer.uid),
                                                            .assetDir = _places.rulesDir,
                                                            .callersAssets = peer.uid != 0});
  return {.configText = pinned.config.dump(), .ports = core_ports::of(pinned.ports), .uid = peer.uid, .gid = peer.gid};
}

Json StandInWorker::_onMainThread(std::function<Json()> job) {
  auto done = std::make_shared<std::promise<Json>>();
  auto result = done->get_future();
  const bool queued = _post([job = std::move(job), done] {
    try {
      done->set_value(job());
    } catch (const std::exception& e) {
      done->set_value(errorReply(e));
    }
  });
  if (!queued) return errorReply("worker is stopping");
  return result.get();
}

bool StandInWorker::_post(Job job) {
  {
    std::lock_guard guard(_jobsLock);
    if (_stopping) return false;
    _jobs.push_back(std::move(job));
  }
  _jobsReady.notify_all();
  return true;
}

bool StandInWorker::_heldByAnother(uid_t uid) {
  std::lock_guard guard(_coreLock);
  return uid != 0 && _coreRunning() && _coreOwner && *_coreOwner != uid;
}

UniqueFd StandInWorker::_openCore(uid_t caller) const {
  // Without its own folder the core's path would be relative to wherever the worker runs.
  if (_places.ownDir.empty()) return {};
  try {
    // Whoever may change the core or the folders above it would run code
    // as the caller, and as root for root's start; so would rule data for
    // a core of root's.
    UniqueFd core = trusted_path::openFile(_places.ownDir / "xray");
    if (core.valid() && caller == 0) trusted_path::checkFolder(_places.rulesDir);
    return core;
  } catch (const Error& e) {
    logRefusal(e);
    throw;
  }
}

Json StandInWorker::_start(const StartPlan& start) {
  if (_heldByAnother(start.uid)) return errorReply(kForeignTunnel);
  const auto core = _places.ownDir / "xray";
  const UniqueFd program = _openCore(start.uid);
  if (!program.valid()) return errorReply(fmt::format("proxy core not found: {}", core.string()));
  _endCore();  // a new start replaces a running core
  const UniqueFd log = _openCoreLog(start.uid, start.gid);
  // Whatever listens at the core's ports now is not the core.
  const auto before = core_ports::before(start.ports, tcp_listeners::now());
  std::optional<std::string> cgroup;
  UniqueFd cgroupProcs;
  if (_cgroups) {
    cgroup = fmt::format("{}{}", kCgroupPrefix, ++_cgroupsMade);
    cgroupProcs = _cgroups->make(*cgroup);
  }
  _configFolder->write(kConfigName, start.configText, 0600, start.uid, start.gid);
  ChildGroup::LaunchPlan plan;
  plan.program = core.string();
  plan.programFd = program.get();  // the file checked is the file run
  plan.args = {"run", "-c", (_configFolder->path() / kConfigName).string()};
  plan.environment = core_environment::from(environ);
  // In system-proxy mode the core needs no privilege: it runs as the user
  // who asked for it, never as root on a user's behalf.
  plan.uid = start.uid;
  plan.gid = start.gid;
  plan.outputFd = log.get();
  plan.cgroupProcsFd = cgroupProcs.get();
  int error = 0;
  {
    std::lock_guard guard(_coreLock);
    _core = ChildGroup::start(plan, error);
    _coreOwner = start.uid;
    ++_coreGeneration;
    _coreReady = false;
    _corePorts = start.ports;
    _portsBefore = before;
    _coreCgroup = cgroup;
  }
  _wakeWatcher();
  if (error != 0) {
    _endCore();
    return errorReply(fmt::format("proxy core failed to start: {}", std::strerror(error)));
  }
  try {
    _awaitPorts(start, before);
  } catch (...) {
    _endCore();
    throw;
  }
  {
    std::lock_guard guard(_coreLock);
    _coreReady = true;
  }
  return Json{{wc::runningKey, true},
              {wc::modeKey, wc::systemProxyMode},
              {wc::fallbackReasonKey, "tunnel adapter not supported by this worker"}};
}

UniqueFd StandInWorker::_openCoreLog(uid_t uid, gid_t gid) const {
  try {
    // Root creates a file there for the caller: nobody else may own the
    // folder or write in it, or they could put a link in the file's place.
    auto folder = PinnedFolder::open(_places.logDir, 0755);
    folder.requireOwn();
    // The caller's alone (the core runs as the caller and writes it).
    return folder.create(coreLogName(uid), 0600, uid, gid);
  } catch (const Error& e) {
    logRefusal(e);
    throw;
  }
}

void StandInWorker::_awaitPorts(const StartPlan& start, const std::set<std::uint64_t>& before) {
  // Polled, never taken from a connect that succeeds: whoever accepts on a
  // port may be another user's program, and the core may be dead.
  const auto until = std::chrono::steady_clock::now() + kPortsWait;
  for (;;) {
    const auto listeners = tcp_listeners::now();
    const auto look = core_ports::look(start.ports, start.uid, before, listeners);
    if (look.verdict == core_ports::Verdict::listening) return;
    if (look.verdict == core_ports::Verdict::held) throw Error(core_ports::heldText(look.endpoint));
    bool running = false;
    int exitCode = -1;
    {
      std::lock_guard guard(_coreLock);
      running = _coreRunning();
      exitCode = _core.exitCode().value_or(-1);
    }
    if (!running) {
      // Most often it could not bind: whoever listens there now has the port.
      if (const auto taken = core_ports::taken(start.ports, tcp_listeners::now())) {
        throw Error(core_ports::heldText(*taken));
      }
      throw Error(fmt::format("proxy core exited before its API listened (exit code {})", exitCode));
    }
    if (std::chrono::steady_clock::now() >= until) {
      if (const auto taken = core_ports::taken(start.ports, core_ports::others(start.uid, before, listeners))) {
        throw Error(core_ports::heldText(*taken));
      }
      throw Error(fmt::format("proxy core did not listen on {} within 10 s", look.endpoint));
    }
    std::this_thread::sleep_for(50ms);
  }
}

Json StandInWorker::_stop(uid_t uid) {
  if (_heldByAnother(uid)) return errorReply(kForeignTunnel);
  _endCore();
  return Json{{wc::runningKey, false}};
}

Json StandInWorker::_status() {
  std::uint64_t generation = 0;
  std::optional<std::string> lost;
  {
    std::lock_guard guard(_coreLock);
    // A core whose start is not answered yet is not running to anyone.
    if (!_coreRunning() || !_coreReady) return Json{{wc::runningKey, false}};
    lost = _portsLost();
    if (!lost) return Json{{wc::runningKey, true}, {wc::modeKey, wc::systemProxyMode}};
    generation = _coreGeneration;
  }
  // Its ports are no longer its own: the core goes before the answer does.
  return _onMainThread([this, generation, lost] {
    bool same = false;
    {
      std::lock_guard guard(_coreLock);
      same = generation == _coreGeneration;
    }
    if (same) _endCore();
    return errorReply(*lost);
  });
}

std::optional<std::string> StandInWorker::_portsLost() {
  const auto listeners = tcp_listeners::now();
  const auto look = core_ports::look(_corePorts, *_coreOwner, _portsBefore, listeners);
  if (look.verdict == core_ports::Verdict::listening) return std::nullopt;
  if (look.verdict == core_ports::Verdict::held) return core_ports::heldText(look.endpoint);
  if (const auto taken = core_ports::taken(_corePorts, core_ports::others(*_coreOwner, _portsBefore, listeners))) {
    return core_ports::heldText(*taken);
  }
  return fmt::format("proxy core no longer listens on {}", look.endpoint);
}

bool StandInWorker::_coreRunning() {
  if (_core.leaderRunning()) return true;
  // A start writes the configuration only while no group is held (after
  // _endCore), so this never removes the next core's.
  if (_core.valid() && _configFolder) _configFolder->remove(kConfigName);
  return false;
}

void StandInWorker::_endEndedCore(std::uint64_t generation) {
  {
    std::lock_guard guard(_coreLock);
    if (generation != _coreGeneration || !_core.valid() || _core.leaderRunning()) return;
  }
  _endCore();
}

void StandInWorker::_endCore() {
  ChildGroup core;
  std::optional<std::string> cgroup;
  {
    std::lock_guard guard(_coreLock);
    core = std::move(_core);
    _coreOwner.reset();
    _coreReady = false;
    cgroup = std::exchange(_coreCgroup, std::nullopt);
  }
  // The user's credentials first: the rest may take seconds.
  if (_configFolder) _configFolder->remove(kConfigName);
  core.end(kCoreGrace);
  // What left the core's session (a setsid, a double fork) is still in its
  // cgroup. Without one, or when it would not end, it is among this
  // subreaper's children (orphans come here), where the sweep finds it.
  if (cgroup && _cgroups->end(*cgroup, kCgroupEnd) && ChildGroup::reapAdopted(kCgroupEnd)) return;
  ChildGroup::endAdopted(kCoreGrace);
  if (cgroup && !_cgroups->end(*cgroup, kCgroupEnd)) {
    std::cerr << "TalpexService: the cgroup " << *cgroup << " of an ended core could not be removed" << std::endl;
  }
}

}  // namespace talpex
