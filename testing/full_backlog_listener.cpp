/*
 * Binds an IPv4 listener, then starts two connects to it that nobody accepts and keeps their
 * sockets open until destruction. The constructor does the work in a fixed order: bind and listen,
 * read back the port, fill the queue, wait for the first filler.
 */
#include "testing/full_backlog_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

namespace talpex::testkit {

FullBacklogListener::FullBacklogListener(const std::string& address, unsigned port) : _address(address) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) throw std::runtime_error("bad address " + address);
  _listener = ::socket(AF_INET, SOCK_STREAM, 0);
  if (::bind(_listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(_listener, 0) != 0) {
    throw std::runtime_error("cannot listen on " + address);
  }
  // For port 0 the number is known only after the bind. The fillers below also need it, since they
  // connect to this same `sa`.
  socklen_t len = sizeof sa;
  ::getsockname(_listener, reinterpret_cast<sockaddr*>(&sa), &len);
  _port = ntohs(sa.sin_port);
  // Backlog 0 queues one connection; the first filler takes that place and
  // the SYNs of the rest are dropped, as are those of every later dialler.
  for (int i = 0; i < 2; ++i) {
    // Non-blocking, because a connect whose SYN is dropped would otherwise hang the constructor.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    _fillers.push_back(fd);
  }
  // The first filler turns writable once its handshake is done, so the wait (2 s at most) lets it
  // take the queue place before any caller dials.
  pollfd first{_fillers[0], POLLOUT, 0};
  ::poll(&first, 1, 2000);
}

FullBacklogListener::~FullBacklogListener() {
  for (int fd : _fillers) ::close(fd);
  if (_listener >= 0) ::close(_listener);
}

std::string FullBacklogListener::url(const std::string& scheme, const std::string& path) const {
  return scheme + "://" + _address + ":" + std::to_string(_port) + path;
}

}  // namespace talpex::testkit
