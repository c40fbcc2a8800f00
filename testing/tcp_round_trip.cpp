/*
 * Does one blocking exchange over a socket of its own, so calls share nothing.
 */
#include "testing/tcp_round_trip.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "app/core/runtime/asio.h"

namespace talpex::testkit {

std::string tcpRoundTrip(const std::string& address, unsigned port, const std::string& request) {
  asio::io_context io;
  asio::ip::tcp::socket s(io);
  s.connect({asio::ip::make_address(address), static_cast<unsigned short>(port)});
  // A peer that never closes ends the read instead of hanging the test.
  const timeval limit{10, 0};
  ::setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  asio::write(s, asio::buffer(request));
  std::string out;
  boost::system::error_code ec;
  // The peer's close comes back as an error code here, not as an exception, so the reply gathered
  // up to then is still returned.
  asio::read(s, asio::dynamic_buffer(out, 1u << 20), ec);
  return out;
}

}  // namespace talpex::testkit
