/*
 * Joins an HTTP client to the test through a Unix socket pair: the factory wraps one end as the
 * client's stream, and the test writes into the other. The client end is shared with the factory's
 * lambda, and its validity marks that the connection has not been handed out yet.
 */
#include "testing/socket_pair_peer.h"

#include <sys/socket.h>

#include <stdexcept>

#include "app/core/runtime/errors.h"

namespace talpex::testkit {

namespace {

Task<std::unique_ptr<HttpStream>> ready(std::unique_ptr<HttpStream> stream) { co_return std::move(stream); }

}  // namespace

SocketPairPeer::SocketPairPeer() : _client(std::make_shared<UniqueFd>()) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair failed");
  _server.reset(fds[1]);
  _client->reset(fds[0]);
}

SocketPairPeer::~SocketPairPeer() = default;

ConnectionFactory SocketPairPeer::factory(Executor executor) {
  return [executor, client = _client](const HttpOrigin&) {
    if (!client->valid()) throw SocketError("no second connection");
    // The client reads and writes it as it would a TCP socket.
    auto socket = std::make_unique<TcpSocket>(executor);
    boost::system::error_code ec;
    // The TCP protocol is only a label here; the descriptor is a Unix socket that is already
    // connected.
    socket->assign(asio::ip::tcp::v4(), client->get(), ec);
    if (ec) throw SocketError("cannot take over the socket: " + ec.message());
    // Let go only once assign() has succeeded, so the descriptor has one owner at a time. The
    // handle is now invalid, which makes the next call throw.
    client->release();
    return PendingConnection{ready(std::make_unique<HttpStream>(std::move(socket))), [] {}};
  };
}

bool SocketPairPeer::write(std::string_view bytes) {
  // MSG_NOSIGNAL turns a closed client into an error result instead of a SIGPIPE. After a false
  // result part of the bytes may already have gone out.
  const auto wrote = ::send(_server.get(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  return wrote == static_cast<ssize_t>(bytes.size());
}

void SocketPairPeer::shutdownWrite() { ::shutdown(_server.get(), SHUT_WR); }

}  // namespace talpex::testkit
