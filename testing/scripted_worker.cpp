/*
 * Serves a Unix socket with blocking calls: one thread accepts, and each connection gets a thread
 * that runs the script and then closes the descriptor. The stop signal is a byte written to a pipe
 * and not read back, so the pipe stays readable and wakes both the accept loop and the held
 * connections. Request payloads are recorded under a mutex, so the test can fetch them while
 * sessions run. ForeignListener works differently and forks a process that listens under another
 * user id.
 */
#include "testing/scripted_worker.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "app/core/ipc/worker_frame.h"
#include "app/core/ipc/unix_socket.h"

namespace talpex::testkit {
namespace {

// Computed anew at each call, so every frame read or write has 10 s of its own.
worker_frame::Deadline soon() { return std::chrono::steady_clock::now() + std::chrono::seconds(10); }

}  // namespace

std::string ScriptedWorker::Connection::readRequest() {
  // Read before the lock is taken, so a slow client holds up neither requests() nor the other
  // sessions.
  auto frame = worker_frame::read(_fd, soon());
  std::lock_guard guard(_worker._lock);
  _worker._requests.push_back(frame.payload);
  return frame.payload;
}

void ScriptedWorker::Connection::reply(const Json& reply) { writeRaw(worker_frame::encode(reply.dump())); }

void ScriptedWorker::Connection::writeRaw(const std::string& bytes) {
  worker_frame::writeAll(_fd, bytes, soon());
}

void ScriptedWorker::Connection::hold() {
  pollfd p{_stopFd, POLLIN, 0};
  // Waits without a time limit for the stop byte; only an interruption by a signal starts the wait
  // again.
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

ScriptedWorker::ScriptedWorker(std::string path, Script script, Options options)
    : _path(std::move(path)), _script(std::move(script)), _options(options) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  _stopRead.reset(fds[0]);
  _stopWrite.reset(fds[1]);
  // Binding here, not on the thread, lets a client connect as soon as the constructor returns.
  // With a delay set, _serve() binds instead.
  if (_options.bindAfter.count() == 0) {
    _listener = unix_socket::listen(_path, 0666, _options.fullQueue ? 0 : _options.backlog);
  }
  if (_options.fullQueue) {
    // With a backlog of 0 one pending connection fills the queue.
    auto filler = unix_socket::connect(_path, std::chrono::milliseconds(100));
    _queueFiller = std::move(filler.fd);
    // No thread is started in this mode, so nothing accepts and the script does not run.
    return;
  }
  _thread = std::thread([this] { _serve(); });
}

ScriptedWorker::~ScriptedWorker() {
  char b = 1;
  [[maybe_unused]] auto n = ::write(_stopWrite.get(), &b, 1);
  // The accept thread is joined first: from then on nothing appends to _sessions, and the loop
  // below can walk it without a lock.
  if (_thread.joinable()) _thread.join();
  for (auto& t : _sessions) t.join();
  // A worker stopped before its late bind has no listener and leaves the path alone.
  if (_listener.valid()) ::unlink(_path.c_str());
}

std::vector<std::string> ScriptedWorker::requests() const {
  std::lock_guard guard(_lock);
  return _requests;
}

void ScriptedWorker::_serve() {
  if (!_listener.valid()) {
    pollfd p{_stopRead.get(), POLLIN, 0};
    // The delay is also a wait for the stop byte: with bindAfter at 200 ms, poll returns 0 after
    // 200 ms and the bind follows, while an earlier stop returns 1 and ends the thread.
    if (::poll(&p, 1, static_cast<int>(_options.bindAfter.count())) != 0) return;
    _listener = unix_socket::listen(_path, 0666, _options.backlog);
  }
  for (;;) {
    pollfd p[2] = {{_listener.get(), POLLIN, 0}, {_stopRead.get(), POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) continue;
    if (p[1].revents) return;
    int fd = ::accept4(_listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++_connections;
    _sessions.emplace_back([this, fd] {
      // Owns the descriptor for the length of the script; Connection only borrows the number.
      UniqueFd owned(fd);
      Connection connection(*this, fd, _stopRead.get());
      _script(connection);
    });
  }
}

ScriptedWorker::Script ScriptedWorker::replyWith(Json reply) {
  return [reply](Connection& c) {
    c.readRequest();
    c.reply(reply);
  };
}

ScriptedWorker::Script ScriptedWorker::silent() {
  return [](Connection& c) {
    c.readRequest();
    c.hold();
  };
}

void ScriptedWorker::plantStaleSocket(const std::string& path) {
  // Bound and closed without unlinking: the file stays, nothing listens.
  auto fd = unix_socket::listen(path, 0666);
}

// The parent looks for the listener every 10 ms, at most 500 times or about 5 s, so that the path
// is normally in use when the constructor returns.
ForeignListener::ForeignListener(const std::string& path, uid_t uid) {
  _pid = ::fork();
  if (_pid < 0) throw std::runtime_error("fork failed");
  if (_pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The group ids change first, because a process that has given up root may no longer change
    // them.
    if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) ::_exit(3);
    try {
      auto fd = unix_socket::listen(path, 0666);
      for (;;) ::pause();
    } catch (...) {
      ::_exit(4);
    }
  }
  // Ready once the listener is in the table.
  for (int i = 0; i < 500 && !unix_socket::listenerInode(path); ++i) ::usleep(10'000);
}

ForeignListener::~ForeignListener() {
  if (_pid > 0) {
    ::kill(_pid, SIGKILL);
    ::waitpid(_pid, nullptr, 0);
  }
}

}  // namespace talpex::testkit
