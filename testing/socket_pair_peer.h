#pragma once

#include <memory>
#include <string_view>

#include "app/core/api/http/connection_factory.h"
#include "app/core/runtime/unique_fd.h"

namespace talpex::testkit {

// The server end of one HTTP connection over a Unix socket pair, in the
// caller's own process and loop: the caller writes the answer piece by piece
// at the moments it chooses and closes when it likes, so each piece reaches
// the client in a read of its own, with no server, thread or network.
class SocketPairPeer {
 public:
  SocketPairPeer();
  ~SocketPairPeer();
  SocketPairPeer(const SocketPairPeer&) = delete;
  SocketPairPeer& operator=(const SocketPairPeer&) = delete;

  // A factory that hands the client's end over once, as a plain connection
  // on `executor`; a second connection fails with a SocketError.
  ConnectionFactory factory(Executor executor);
  // Writes all of `bytes` without waiting; false when the socket's buffer
  // cannot take them at once.
  bool write(std::string_view bytes);
  // Ends the answer: the client reads end of stream after what was written
  // (the request it sends is still taken).
  void shutdownWrite();

 private:
  UniqueFd _server;
  std::shared_ptr<UniqueFd> _client;
};

}  // namespace talpex::testkit
