/*
 * Receives status datagrams on a Unix socket and picks values out of their text. The constructor
 * makes a private folder and binds the socket in it, receive() waits for one datagram, and field()
 * reads a value from such a report. The destructor removes the folder, so path() is of use only
 * while the object lives.
 */
#include "app/core/ipc/notify_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include <fmt/format.h>

#include "app/core/runtime/errors.h"

namespace talpex {

NotifySocket::NotifySocket(const std::filesystem::path& parent) {
  std::string templ = (parent / "talpex-notify-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) {
    throw Error(fmt::format("cannot make a notify folder in {}: {}", parent.string(), std::strerror(errno)));
  }
  _folder = templ;
  _path = (_folder / "notify").string();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Keeps a byte for the closing zero: Linux's 108-byte sun_path holds a path of 107, of which the
  // folder and socket names take 28 with their slashes.
  if (_path.size() >= sizeof addr.sun_path) throw Error(fmt::format("notify path too long: {}", _path));
  std::memcpy(addr.sun_path, _path.data(), _path.size());
  _fd.reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!_fd.valid() || ::bind(_fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    throw Error(fmt::format("cannot bind notify socket: {}", std::strerror(errno)));
  }
}

NotifySocket::~NotifySocket() {
  _fd.reset();
  std::error_code ec;
  std::filesystem::remove_all(_folder, ec);
}

std::optional<std::string> NotifySocket::receive(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Worked out anew each round, so interruptions do not stretch the limit.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) return std::nullopt;
    pollfd p{_fd.get(), POLLIN, 0};
    int rc = ::poll(&p, 1, static_cast<int>(left.count()));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return std::nullopt;
    char buffer[4096];
    // MSG_DONTWAIT keeps a false wake-up from blocking past the deadline; the loop polls again. An
    // empty datagram gives an empty string, not nullopt.
    ssize_t n = ::recv(_fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (n >= 0) return std::string(buffer, static_cast<std::size_t>(n));
  }
}

std::optional<std::string> NotifySocket::field(const std::string& report, const std::string& key) {
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line)) {
    // For STATUS=a=b the key STATUS gives a=b, while STAT does not match because U follows it. The
    // first matching line wins.
    if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == '=') {
      return line.substr(key.size() + 1);
    }
  }
  return std::nullopt;
}

}  // namespace talpex
