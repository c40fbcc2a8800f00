#include "app/core/api/http/http_stream.h"

#include <sys/socket.h>

namespace talpex {

bool HttpStream::isStaleWhileIdle() {
  if (!isOpen()) return true;
  // An idle keep-alive connection has nothing to read; a readable one was
  // closed by the peer (EOF, reset, TLS close_notify) or is out of step.
  char byte;
  const auto n = ::recv(tcp().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n == 0) return true;
  if (n > 0) return true;
  return !(errno == EAGAIN || errno == EWOULDBLOCK);
}

}  // namespace talpex
