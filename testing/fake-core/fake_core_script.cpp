/*
 * Takes JSON commands, one per line, on a Unix socket and turns them into calls on State.
 * Script::start opens the socket and spawns the accept loop; each client gets its own serve
 * coroutine, which answers its commands one at a time in order of arrival. applyCommand knows
 * nothing of the socket and reports a bad command by throwing, which serve turns into an error
 * answer.
 */
#include "fake_core_script.h"

#include <unistd.h>

#include <stdexcept>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace fake_core {
namespace {

namespace asio = boost::asio;
using local = asio::local::stream_protocol;
using asio::use_awaitable;

LineMode modeOf(const std::string& name) {
  if (name == "alive") return LineMode::alive;
  if (name == "dead") return LineMode::dead;
  if (name == "hold") return LineMode::hold;
  if (name == "slow") return LineMode::slow;
  throw std::runtime_error("unknown line mode \"" + name + "\"");
}

asio::awaitable<void> serve(State& state, local::socket socket) {
  // Caps a command at 1 MiB; a longer line makes the read fail and ends the connection.
  asio::streambuf in(1 << 20);
  try {
    for (;;) {
      const std::size_t n = co_await asio::async_read_until(socket, in, '\n', use_awaitable);
      std::string line(asio::buffers_begin(in.data()), asio::buffers_begin(in.data()) + n);
      // Removes just the one line. Commands that arrived in the same read stay buffered for the
      // next turn.
      in.consume(n);
      nlohmann::json answer;
      // The inner try keeps the connection open after a bad command; the outer one ends it when
      // the socket fails or the client leaves.
      try {
        answer = applyCommand(state, nlohmann::json::parse(line));
        // Relies on applyCommand returning an object, also for commands with nothing to report.
        answer["ok"] = true;
      } catch (const std::exception& e) {
        answer = {{"ok", false}, {"error", e.what()}};
      }
      const std::string out = answer.dump() + "\n";
      co_await asio::async_write(socket, asio::buffer(out), use_awaitable);
    }
  } catch (const std::exception&) {
  }
}

asio::awaitable<void> acceptLoop(State& state, std::shared_ptr<local::acceptor> acceptor) {
  for (;;) {
    local::socket socket = co_await acceptor->async_accept(use_awaitable);
    asio::co_spawn(acceptor->get_executor(), serve(state, std::move(socket)), [](std::exception_ptr) {});
  }
}

}  // namespace

// Fields read with at are required and throw when missing; those read with value fall back to the
// default given.
nlohmann::json applyCommand(State& state, const nlohmann::json& c) {
  const std::string op = c.at("op").get<std::string>();
  if (op == "line") {
    // Sets mode and delay together, so leaving out "ms" puts the delay back to 0.
    state.script(c.at("tag").get<std::string>(), modeOf(c.at("mode").get<std::string>()), c.value("ms", 0));
  } else if (op == "failNext") {
    state.failNext(c.at("tag").get<std::string>(), c.at("count").get<int>());
  } else if (op == "release") {
    state.release(c.at("tag").get<std::string>());
  } else if (op == "observe") {
    std::vector<Observation> view;
    for (const auto& o : c.at("view")) {
      view.push_back({o.at("tag").get<std::string>(), o.value("alive", false), o.value("delay", std::int64_t{0}),
                      o.value("error", std::string())});
    }
    // Replaces the whole view; tags missing from the new list are no longer observed.
    state.observe(std::move(view));
  } else if (op == "fault") {
    state.setFault(c.at("method").get<std::string>(),
                   MethodFault{c.value("stall", false), c.value("code", 2), c.value("message", std::string())});
  } else if (op == "clearFault") {
    state.setFault(c.at("method").get<std::string>(), std::nullopt);
  } else if (op == "addCounters") {
    // Bulk counters, for replies of a chosen size.
    const std::string prefix = c.at("prefix").get<std::string>();
    const int count = c.at("count").get<int>();
    const std::string pad(c.value("padding", 0), 'x');
    // With prefix "p", padding 3 and count 2 this raises "pxxx0" and "pxxx1", each by "value" or
    // 1.
    for (int i = 0; i < count; ++i) state.add(prefix + pad + std::to_string(i), c.value("value", 1));
  } else if (op == "state") {
    return state.report();
  } else {
    throw std::runtime_error("unknown op \"" + op + "\"");
  }
  return nlohmann::json::object();
}

Script::Script(asio::io_context& io, State& state, std::string path)
    : _state(state), _path(std::move(path)), _acceptor(std::make_shared<local::acceptor>(io)) {}

Script::~Script() {
  if (!_path.empty()) ::unlink(_path.c_str());
}

// Binding fails when the path already exists, so a socket file left by an earlier run is removed
// first.
void Script::start() {
  ::unlink(_path.c_str());
  const local::endpoint at(_path);
  _acceptor->open(at.protocol());
  _acceptor->bind(at);
  _acceptor->listen();
  asio::co_spawn(_acceptor->get_executor(), acceptLoop(_state, _acceptor), [](std::exception_ptr) {});
}

}  // namespace fake_core
