/*
 * Opens a TCP connection to a literal IP address: the address is checked first, then the connect
 * runs under the time limit, and the caller receives the socket.
 */
#include "app/features/vpn/core/loopback_connect.h"

#include <boost/asio/as_tuple.hpp>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/timeout.h"

namespace talpex::loopback_connect {
namespace {

using tcp = asio::ip::tcp;

// Borrows the socket, which must outlive this task; open keeps it in its own frame while awaiting.
Task<void> connectTo(tcp::socket& socket, tcp::endpoint at) {
  auto [ec] = co_await socket.async_connect(at, asio::as_tuple(asio::use_awaitable));
  if (ec) {
    throw SocketError(ec.message() + ", address = " + at.address().to_string() + ", port = " + std::to_string(at.port()));
  }
}

}  // namespace

Task<tcp::socket> open(Clock& clock, std::string host, std::uint16_t port, Duration limit) {
  boost::system::error_code ec;
  const auto address = asio::ip::make_address(host, ec);
  if (ec) throw SocketError("not an address: " + host);
  const Executor executor = co_await asio::this_coro::executor;
  tcp::socket socket(executor);
  // Tasks and messages are named first (g++ 12 and temporaries beside co_await).
  auto connect = connectTo(socket, tcp::endpoint(address, port));
  std::string what = "connect to " + host + ":" + std::to_string(port);
  auto limited = timeout::within(clock, limit, std::move(connect), std::move(what));
  co_await std::move(limited);
  // The error code is ignored, since the connection still works without this option.
  socket.set_option(tcp::no_delay(true), ec);
  co_return socket;
}

}  // namespace talpex::loopback_connect
