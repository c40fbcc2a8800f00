/*
 * Forks a child that opens connections to a Unix socket, waits until the server has dealt with
 * them and reports through a pipe how many were closed. The constructor blocks on that pipe, so it
 * returns when the child has settled or died. After its report the child only pauses, which keeps
 * its descriptors open until the destructor kills and reaps it.
 */
#include "testing/held_connections.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <vector>

#include "app/core/ipc/unix_socket.h"
#include "testing/foreign_user.h"

namespace talpex::testkit {
namespace {

using namespace std::chrono_literals;

constexpr auto kSettleLimit = 15s;

// Bytes sent on `fd` that the peer has not taken yet (a closed peer drops them).
int unread(int fd) {
  int n = 0;
  // A failed ioctl counts as one unread byte, so an unknown state does not pass for drained.
  return ::ioctl(fd, SIOCOUTQ, &n) == 0 ? n : 1;
}

bool peerClosed(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0;
}

// In the child: opens and feeds the connections, waits until they settle and
// answers how many the server closed.
int holdAndCount(const std::string& path, int count, const std::string& bytes, int mostOpen,
                 std::vector<UniqueFd>& held) {
  for (int i = 0; i < count; ++i) {
    auto connected = unix_socket::connect(path, 5s);
    if (!connected.fd.valid()) ::_exit(6);
    // EPIPE and ECONNRESET mean that the server has already closed this connection, a result to be
    // counted below. MSG_NOSIGNAL makes that an error code instead of a fatal SIGPIPE.
    if (!bytes.empty() && ::send(connected.fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0 && errno != EPIPE &&
        errno != ECONNRESET) {
      ::_exit(7);
    }
    held.push_back(std::move(connected.fd));
  }
  const auto until = std::chrono::steady_clock::now() + kSettleLimit;
  for (;;) {
    int closed = 0;
    bool drained = true;
    for (const auto& fd : held) {
      if (peerClosed(fd.get())) ++closed;
      if (unread(fd.get()) != 0) drained = false;
    }
    // With a count of 10 and a `mostOpen` of 4, at least 6 must be closed. At the time limit the
    // number closed so far is returned, settled or not.
    if ((drained && closed >= count - mostOpen) || std::chrono::steady_clock::now() >= until) return closed;
    ::usleep(5'000);
  }
}

}  // namespace

HeldConnections::HeldConnections(uid_t uid, const std::string& socketPath, int count, std::string bytes,
                                 int mostOpen) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t parent = ::getpid();
  _pid = ::fork();
  if (_pid < 0) throw std::runtime_error("fork failed");
  if (_pid == 0) {
    ::close(report[0]);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before the prctl() call, its death signal would never come; a changed
    // parent pid reveals that case.
    if (::getppid() != parent) ::_exit(127);
    foreign_user::become(uid);
    std::vector<UniqueFd> held;
    const int closed = holdAndCount(socketPath, count, bytes, mostOpen, held);
    [[maybe_unused]] auto n = ::write(report[1], &closed, sizeof closed);
    for (;;) ::pause();
  }
  ::close(report[1]);
  int closed = -1;
  ssize_t got;
  do {
    // The parent has closed its own write end, so a child that exits early gives end of file here:
    // `got` is 0 and `_closed` becomes -1 instead of the read hanging.
    got = ::read(report[0], &closed, sizeof closed);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  _closed = got == static_cast<ssize_t>(sizeof closed) ? closed : -1;
}

HeldConnections::~HeldConnections() {
  if (_pid > 0) {
    ::kill(_pid, SIGKILL);
    ::waitpid(_pid, nullptr, 0);
  }
}

}  // namespace talpex::testkit
