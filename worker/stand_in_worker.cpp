#include "worker/stand_in_worker.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cstring>
#include <future>
#include <iostream>
#include <thread>

#include <fmt/format.h>

#include "app/core/ipc/worker_contract.h"
#include "app/core/ipc/worker_frame.h"
#include "app/core/runtime/errors.h"
#include "app/core/ipc/unix_socket.h"
#include "app/platform/linux/daemon_setup.h"
#include "worker/core_config_pins.h"

namespace talpex {
namespace {

using namespace std::chrono_literals;
namespace wc = worker_contract;

constexpr auto kRequestLimit = 30s;
constexpr auto kApiWait = 10s;
constexpr auto kCoreGrace = 3s;

// A folder that only this user may enter; a link in its place is refused.
void ensurePrivateFolder(const std::filesystem::path& dir) {
  ::mkdir(dir.c_str(), 0700);
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    throw Error(fmt::format("unsafe worker folder: {}", dir.string()));
  }
  ::chmod(dir.c_str(), 0700);
}

void writeOwnedFile(const std::filesystem::path& path, const std::string& bytes, uid_t uid, gid_t gid) {
  ::unlink(path.c_str());
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) throw Error(fmt::format("cannot write core config: {}", std::strerror(errno)));
  if (::fchown(fd.get(), uid, gid) != 0 && ::geteuid() == 0) {
    throw Error(fmt::format("cannot hand core config over: {}", std::strerror(errno)));
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw Error(fmt::format("cannot write core config: {}", std::strerror(errno)));
    done += static_cast<std::size_t>(n);
  }
}

bool tcpAccepts(const std::string& host, std::uint16_t port) {
  sockaddr_storage addr{};
  socklen_t len = 0;
  int family = AF_INET;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
  if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    len = sizeof *v4;
  } else if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    family = AF_INET6;
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    len = sizeof *v6;
  } else {
    return false;
  }
  UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  return fd.valid() && ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), len) == 0;
}

Json errorReply(const std::string& text) { return Json{{wc::errorKey, text}}; }

// The worker's own texts travel without the client's "Exception: " prefix.
Json errorReply(const std::exception& e) {
  const auto* ours = dynamic_cast<const Error*>(&e);
  return errorReply(ours ? ours->message() : std::string(e.what()));
}

}  // namespace

StandInWorker::StandInWorker(Places places) : _places(std::move(places)) {}

int StandInWorker::run() {
  ChildGroup::becomeSubreaper();
  std::error_code ec;
  std::filesystem::create_directories(_places.runDir, ec);
  ensurePrivateFolder(_configFolder());
  // A configuration left by an earlier run holds secrets: never keep it.
  for (auto& entry : std::filesystem::directory_iterator(_configFolder(), ec)) {
    std::filesystem::remove_all(entry.path(), ec);
  }
  const std::string socketPath = (_places.runDir / wc::socketName).string();
  UniqueFd listener = unix_socket::listen(socketPath, 0666, 64);

  std::thread acceptor([this, fd = listener.get()] { _acceptLoop(fd); });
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
  ::unlink(socketPath.c_str());
  // The acceptor and any open connection die with the process.
  acceptor.detach();
  signals.join();
  return 0;
}

void StandInWorker::_acceptLoop(int listener) {
  for (;;) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      std::this_thread::sleep_for(50ms);
      continue;
    }
    std::thread([this, fd] { _serve(UniqueFd(fd)); }).detach();
  }
}

void StandInWorker::_serve(UniqueFd connection) {
  const auto deadline = std::chrono::steady_clock::now() + kRequestLimit;
  auto peer = unix_socket::peer(connection.get());
  auto frame = worker_frame::read(connection.get(), deadline, kMaxRequestBytes);
  if (frame.io.status != worker_frame::Status::ok || !peer) return;
  Json reply;
  try {
    reply = _dispatch(json_read::parse(frame.payload), peer->uid, peer->gid);
  } catch (const std::exception& e) {
    reply = errorReply(e);
  }
  worker_frame::writeAll(connection.get(), worker_frame::encode(reply.dump()),
                         std::chrono::steady_clock::now() + kRequestLimit);
}

Json StandInWorker::_dispatch(const Json& request, uid_t peerUid, gid_t peerGid) {
  if (!request.is_object()) return errorReply("request is not an object");
  const std::string cmd = request.value(std::string(wc::cmdKey), std::string());
  if (cmd == wc::statusCmd) return _status();
  if (cmd == wc::stopCmd) return _onMainThread([this] { return _stop(); });
  if (cmd == wc::startCmd) {
    Json config = request.contains(wc::configKey) ? request[std::string(wc::configKey)] : Json();
    return _onMainThread([this, config, peerUid, peerGid] { return _start(config, peerUid, peerGid); });
  }
  return errorReply(fmt::format("unknown command: {}", cmd));
}

Json StandInWorker::_onMainThread(std::function<Json()> job) {
  auto done = std::make_shared<std::promise<Json>>();
  auto result = done->get_future();
  {
    std::lock_guard guard(_jobsLock);
    if (_stopping) return errorReply("worker is stopping");
    _jobs.push_back([job = std::move(job), done] {
      try {
        done->set_value(job());
      } catch (const std::exception& e) {
        done->set_value(errorReply(e));
      }
    });
  }
  _jobsReady.notify_all();
  return result.get();
}

Json StandInWorker::_start(const Json& config, uid_t uid, gid_t gid) {
  const auto core = _places.ownDir / "xray";
  // Without its own folder the core's path would be relative to wherever the worker runs.
  if (_places.ownDir.empty() || ::access(core.c_str(), X_OK) != 0) return errorReply(fmt::format("proxy core not found: {}", core.string()));
  auto pinned = core_config_pins::apply(config, {_places.logDir / "xray.log", _places.ownDir / "rules"});
  _endCore();  // a new start replaces a running core
  ensurePrivateFolder(_configFolder());
  _prepareCoreLog(uid, gid);
  writeOwnedFile(_configFile(), pinned.config.dump(2), uid, gid);
  ChildGroup::LaunchPlan plan;
  plan.program = core.string();
  plan.args = {"run", "-c", _configFile().string()};
  // In system-proxy mode the core needs no privilege: it runs as the user
  // who asked for it, never as root on a user's behalf.
  plan.uid = uid;
  plan.gid = gid;
  int error = 0;
  {
    std::lock_guard guard(_coreLock);
    _core = ChildGroup::start(plan, error);
  }
  if (error != 0) {
    std::filesystem::remove(_configFile());
    return errorReply(fmt::format("proxy core failed to start: {}", std::strerror(error)));
  }
  try {
    _waitForApi(pinned.apiHost, pinned.apiPort);
  } catch (...) {
    _endCore();
    throw;
  }
  return Json{{wc::runningKey, true},
              {wc::modeKey, wc::systemProxyMode},
              {wc::fallbackReasonKey, "tunnel adapter not supported by this worker"}};
}

void StandInWorker::_prepareCoreLog(uid_t uid, gid_t gid) {
  // The core runs as the user and must be able to write its pinned log.
  std::error_code ec;
  std::filesystem::create_directories(_places.logDir, ec);
  const auto path = _places.logDir / "xray.log";
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0640));
  if (fd.valid() && ::geteuid() == 0) [[maybe_unused]] int rc = ::fchown(fd.get(), uid, gid);
}

void StandInWorker::_waitForApi(const std::string& host, std::uint16_t port) {
  const auto until = std::chrono::steady_clock::now() + kApiWait;
  for (;;) {
    if (tcpAccepts(host, port)) return;
    {
      std::lock_guard guard(_coreLock);
      if (!_core.leaderRunning()) {
        throw Error(fmt::format("proxy core exited before its API listened (exit code {})",
                                _core.exitCode().value_or(-1)));
      }
    }
    if (std::chrono::steady_clock::now() >= until) {
      throw Error(fmt::format("proxy core API did not listen on {}:{} within 10 s", host, port));
    }
    std::this_thread::sleep_for(50ms);
  }
}

Json StandInWorker::_stop() {
  _endCore();
  return Json{{wc::runningKey, false}};
}

Json StandInWorker::_status() {
  std::lock_guard guard(_coreLock);
  if (!_core.leaderRunning()) return Json{{wc::runningKey, false}};
  return Json{{wc::runningKey, true}, {wc::modeKey, wc::systemProxyMode}};
}

void StandInWorker::_endCore() {
  ChildGroup core;
  {
    std::lock_guard guard(_coreLock);
    core = std::move(_core);
  }
  core.end(kCoreGrace);
  std::error_code ec;
  std::filesystem::remove(_configFile(), ec);
}

}  // namespace talpex
