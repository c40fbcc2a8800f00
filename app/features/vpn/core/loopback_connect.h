#pragma once

#include <cstdint>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "app/core/runtime/clock.h"

namespace talpex::loopback_connect {

// A TCP connection to the core's local address and port within `limit`.
// SocketError when refused, TimeoutError when the limit passes first.
Task<asio::ip::tcp::socket> open(Clock& clock, std::string host, std::uint16_t port, Duration limit);

}  // namespace talpex::loopback_connect
