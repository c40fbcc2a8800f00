#pragma once

#include <memory>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "fake_core_state.h"

namespace fake_core {

// The HTTP side of the mixed inbounds (CONNECT and absolute-form requests,
// all the client sends). Each accepted connection is carried by the line its
// inbound routes to; lines relay to loopback targets only.
class Inbounds {
 public:
  Inbounds(boost::asio::io_context& io, State& state);
  // Binds every inbound; throws when one cannot be bound.
  void start();

 private:
  boost::asio::io_context& _io;
  State& _state;
  std::vector<std::shared_ptr<boost::asio::ip::tcp::acceptor>> _acceptors;
};

}  // namespace fake_core
