#pragma once

#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>

#include "fake_core_state.h"

namespace fake_core {

// The test's script: JSON lines on a Unix socket, each answered by one JSON
// line once the change is in force. Commands ("op"):
//   line {tag, mode: alive|dead|hold|slow, ms}   failNext {tag, count}
//   release {tag}                                observe {view: [{tag, alive, delay, error}]}
//   fault {method, code, message} | {method, stall: true}   clearFault {method}
//   state -> {override, calls, connections, open, lines}
// Answers {"ok": true, ...} or {"ok": false, "error": text}.
class Script {
 public:
  Script(boost::asio::io_context& io, State& state, std::string path);
  ~Script();
  void start();

 private:
  State& _state;
  std::string _path;
  std::shared_ptr<boost::asio::local::stream_protocol::acceptor> _acceptor;
};

// Applies one command; throws std::exception with a reason for a bad one.
nlohmann::json applyCommand(State& state, const nlohmann::json& command);

}  // namespace fake_core
