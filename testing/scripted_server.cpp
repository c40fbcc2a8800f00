/*
 * Runs the test's script as a coroutine for each accepted connection, on one io_context driven by
 * a thread of the server's own. The constructor binds and listens before that thread starts, so
 * the port is known and clients can connect once it returns. Scripts read through Session, which
 * keeps bytes received past the current request for the next read. The counters and the release
 * signal are atomics because the test's thread uses them too.
 */
#include "testing/scripted_server.h"

#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

namespace talpex::testkit {

namespace {
using boost::asio::ip::tcp;
}  // namespace

ScriptedServer::ScriptedServer(Script script, const std::string& address, unsigned port)
    : _script(std::move(script)), _address(address), _acceptor(_io) {
  const tcp::endpoint endpoint(asio::ip::make_address(address), static_cast<unsigned short>(port));
  _acceptor.open(endpoint.protocol());
  _acceptor.set_option(tcp::acceptor::reuse_address(true));
  _acceptor.bind(endpoint);
  _acceptor.listen();
  // Read back from the socket, since binding to port 0 leaves the choice to the system.
  _port = _acceptor.local_endpoint().port();
  asio::co_spawn(_io, _accept(), [](std::exception_ptr) {});
  _thread = std::thread([this] { _io.run(); });
}

ScriptedServer::~ScriptedServer() {
  // Stopping the loop does not wait for scripts: those still suspended, in hold() for instance,
  // are destroyed with the io_context. The join comes first so that the thread no longer touches
  // members being torn down.
  _io.stop();
  if (_thread.joinable()) _thread.join();
}

ScriptedServer::Script ScriptedServer::answersOk() {
  return [](Session& s) -> Task<void> {
    auto read = s.readHead();
    co_await std::move(read);
    auto write = s.write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    co_await std::move(write);
  };
}

std::string ScriptedServer::url(const std::string& path) const {
  return "http://" + _address + ":" + std::to_string(_port) + path;
}

Task<void> ScriptedServer::_accept() {
  for (;;) {
    auto [ec, socket] = co_await _acceptor.async_accept(kTuple);
    if (ec) co_return;
    ++_connections;
    auto session = std::make_shared<Session>(*this, std::move(socket));
    // _run takes the shared pointer by value, which keeps the session alive for as long as its
    // script runs.
    asio::co_spawn(_io, _run(session), [](std::exception_ptr) {});
  }
}

Task<void> ScriptedServer::_run(std::shared_ptr<Session> session) {
  try {
    co_await _script(*session);
  } catch (...) {
    // A script ends when its peer goes away; nothing to report.
  }
}

Task<std::string> ScriptedServer::Session::readHead() {
  for (;;) {
    // Looks at the buffered bytes before reading, so a second request that arrived in the same
    // chunk is returned without touching the socket. Bytes after the blank line stay in _pending
    // as the body or the next head.
    if (const auto end = _pending.find("\r\n\r\n"); end != std::string::npos) {
      auto head = _pending.substr(0, end + 4);
      _pending.erase(0, end + 4);
      ++_server._requests;
      co_return head;
    }
    char chunk[4096];
    auto [ec, n] = co_await socket.async_read_some(asio::buffer(chunk), kTuple);
    if (ec) throw boost::system::system_error(ec);
    _pending.append(chunk, n);
  }
}

Task<std::string> ScriptedServer::Session::readRequest() {
  auto head = co_await readHead();
  std::size_t length = 0;
  std::string lower = head;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The search runs on a lower-case copy, so the header matches in any case. The 15 skips
  // "content-length:" and stoul skips the blank, so "Content-Length: 5" gives 5; without the
  // header the body is empty.
  if (const auto at = lower.find("content-length:"); at != std::string::npos) {
    length = std::stoul(lower.substr(at + 15));
  }
  while (_pending.size() < length) {
    char chunk[16384];
    auto [ec, n] = co_await socket.async_read_some(asio::buffer(chunk), kTuple);
    if (ec) throw boost::system::system_error(ec);
    _pending.append(chunk, n);
  }
  auto body = _pending.substr(0, length);
  _pending.erase(0, length);
  co_return head + body;
}

Task<void> ScriptedServer::Session::write(std::string bytes) {
  auto [ec, n] = co_await asio::async_write(socket, asio::buffer(bytes), kTuple);
  if (ec) throw boost::system::system_error(ec);
}

Task<void> ScriptedServer::Session::waitReleased(int count) {
  asio::steady_timer timer(socket.get_executor());
  // Polls every millisecond because release() only raises a counter and wakes nothing. The count
  // is a running total: waiting for 1 and later for 2 takes two releases, not three.
  while (_server._released.load() < count) {
    timer.expires_after(std::chrono::milliseconds(1));
    co_await timer.async_wait(asio::use_awaitable);
  }
}

Task<void> ScriptedServer::Session::hold() {
  // An expiry at the end of the clock's range keeps the coroutine suspended, and with it the
  // session and its open socket.
  asio::steady_timer timer(socket.get_executor(), asio::steady_timer::time_point::max());
  co_await timer.async_wait(kTuple);
}

void ScriptedServer::Session::reset() {
  boost::system::error_code ignored;
  socket.set_option(asio::socket_base::linger(true, 0), ignored);
  socket.close(ignored);
}

}  // namespace talpex::testkit
