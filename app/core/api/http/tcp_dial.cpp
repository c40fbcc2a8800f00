/*
 * Opens a TCP connection by trying a host's endpoints in turn under a single limit. connect()
 * registers the resolver or socket with TcpDialAbort around each wait, so abort() can end it; the
 * watchdog's action does the same through its own pointers. Both causes are reported ahead of the
 * operation's own error, which is then only their side effect.
 */
#include "app/core/api/http/tcp_dial.h"

#include <vector>

#include "app/core/api/http/io_watchdog.h"
#include "app/core/runtime/errors.h"
#include "app/core/runtime/ip_literal.h"

namespace talpex {

using asio::ip::tcp;

// No lock guards the flag and pointers, so this must not run concurrently with the dial. The flag
// stays set, and a later dial given the same object fails at once.
void TcpDialAbort::abort() {
  _aborted = true;
  boost::system::error_code ignored;
  if (_resolver) _resolver->cancel();
  if (_socket) _socket->close(ignored);
}

// Registers the step under way with the abort, for the time it runs.
struct TcpDialSteps {
  static void resolving(TcpDialAbort* abort, tcp::resolver* resolver) {
    if (abort) abort->_resolver = resolver;
  }
  static void connecting(TcpDialAbort* abort, TcpSocket* socket) {
    if (abort) abort->_socket = socket;
  }
};

namespace tcp_dial {

Task<std::unique_ptr<TcpSocket>> connect(Executor executor, std::string host, std::uint16_t port,
                                         std::optional<Duration> limit, Clock& clock,
                                         std::shared_ptr<TcpDialAbort> abort) {
  auto socket = std::make_unique<TcpSocket>(executor);
  tcp::resolver resolver(executor);
  TcpDialAbort* const stop = abort.get();
  // Declared after the socket and resolver, so it is destroyed before them and the abort keeps no
  // dangling pointer, even when an exception leaves.
  struct Unregister {
    TcpDialAbort* stop;
    ~Unregister() {
      TcpDialSteps::resolving(stop, nullptr);
      TcpDialSteps::connecting(stop, nullptr);
    }
  } unregister{stop};
  auto aborted = [&] { return stop && stop->aborted(); };
  if (aborted()) throw SocketError("cancelled");

  // One limit for the name look-up and every address it gave.
  IoWatchdog watchdog(clock, executor);
  if (limit) {
    watchdog.arm(*limit, [&resolver, raw = socket.get()] {
      resolver.cancel();
      boost::system::error_code ignored;
      raw->close(ignored);
    });
  }
  const auto where = ", address = " + host + ", port = " + std::to_string(port);
  auto timedOut = [&] {
    return SocketError("Connection timed out after " + std::to_string(toMillis(*limit)) + " ms" + where);
  };

  std::vector<tcp::endpoint> endpoints;
  if (const auto literal = ip_literal::parse(host)) {
    endpoints.emplace_back(*literal, port);
  } else {
    TcpDialSteps::resolving(stop, &resolver);
    auto [resolveError, results] =
        co_await resolver.async_resolve(host, std::to_string(port), tcp::resolver::numeric_service, kTuple);
    TcpDialSteps::resolving(stop, nullptr);
    if (aborted()) throw SocketError("cancelled");
    if (watchdog.fired()) throw timedOut();
    if (resolveError) throw SocketError("Failed host lookup: '" + host + "' (" + resolveError.message() + ")");
    for (const auto& entry : results) endpoints.push_back(entry.endpoint());
  }

  // Stands when the list is empty: the loop is skipped and the dial fails instead of returning an
  // unconnected socket.
  boost::system::error_code lastError = asio::error::host_not_found;
  for (const auto& endpoint : endpoints) {
    boost::system::error_code ignored;
    // Each address gets a fresh descriptor, since the next one may be of the other family, such as
    // IPv4 after IPv6.
    socket->close(ignored);
    socket->open(endpoint.protocol(), lastError);
    if (lastError) continue;
    TcpDialSteps::connecting(stop, socket.get());
    auto [ec] = co_await socket->async_connect(endpoint, kTuple);
    TcpDialSteps::connecting(stop, nullptr);
    lastError = ec;
    // Without the last two checks the next round would reopen the socket just closed and dial on.
    if (!ec || watchdog.fired() || aborted()) break;
  }
  watchdog.disarm();
  boost::system::error_code ignored;
  // Checked even after a successful connect, as abort() may come between its completion and this
  // point.
  if (aborted()) {
    socket->close(ignored);
    throw SocketError("cancelled");
  }
  if (watchdog.fired()) throw timedOut();
  if (lastError) throw SocketError(lastError.message() + where);
  socket->set_option(tcp::no_delay(true), ignored);
  co_return socket;
}

}  // namespace tcp_dial
}  // namespace talpex
