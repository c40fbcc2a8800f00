#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "app/core/api/http/http_stream.h"
#include "app/core/runtime/clock.h"

namespace talpex {

// Stops a TCP dial under way at once: the name look-up or the connect ends,
// and the dial fails with SocketError "cancelled". One dial at a time.
class TcpDialAbort {
 public:
  void abort();
  bool aborted() const noexcept { return _aborted; }

 private:
  friend struct TcpDialSteps;
  bool _aborted = false;
  asio::ip::tcp::resolver* _resolver = nullptr;
  TcpSocket* _socket = nullptr;
};

namespace tcp_dial {

// Connects to host:port: an IP literal as it is, a name through the system
// resolver with its addresses tried in order. The whole dial, look-up
// included, within `limit` when given (on `clock`). TCP_NODELAY is set.
// Failures are SocketError: "Failed host lookup: '<host>' (<reason>)",
// "<reason>, address = <host>, port = <port>", "Connection timed out after
// <ms> ms, address = ..., port = ..." and, after `abort`, "cancelled".
Task<std::unique_ptr<TcpSocket>> connect(Executor executor, std::string host, std::uint16_t port,
                                         std::optional<Duration> limit, Clock& clock,
                                         std::shared_ptr<TcpDialAbort> abort = nullptr);

}  // namespace tcp_dial
}  // namespace talpex
