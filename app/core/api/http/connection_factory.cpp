#include "app/core/api/http/connection_factory.h"

#include <sys/socket.h>

#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>

#include "app/core/api/http/http_error.h"
#include "app/core/api/http/tcp_dial.h"
#include "app/core/api/http/tls_socket.h"
#include "app/core/runtime/base64.h"
#include "app/core/runtime/errors.h"

namespace talpex::connection_factory {

namespace {

namespace http = boost::beast::http;

// What cancel() needs to stop the dial wherever it is.
struct DialState {
  std::shared_ptr<TcpDialAbort> tcp = std::make_shared<TcpDialAbort>();
  int establishedFd = -1;  // set while a proxy exchange or TLS handshake runs

  bool cancelled() const { return tcp->aborted(); }
  void cancel() {
    tcp->abort();
    // The socket is owned by the step running on it; shutting it down makes
    // that step fail at once, and the step's owner closes it.
    if (establishedFd >= 0) ::shutdown(establishedFd, SHUT_RDWR);
  }
  void throwIfCancelled() const {
    if (cancelled()) throw SocketError("cancelled");
  }
};

Task<void> openTunnel(TcpSocket& socket, const HttpProxy& proxy, const HttpOrigin& origin) {
  std::string head = "CONNECT " + origin.authority() + " HTTP/1.1\r\nHost: " + origin.authority() + "\r\n";
  if (!proxy.username.empty()) {
    head += "Proxy-Authorization: Basic " + base64::encode(proxy.username + ":" + proxy.password) + "\r\n";
  }
  head += "\r\n";
  auto [writeError, written] = co_await asio::async_write(socket, asio::buffer(head), kTuple);
  if (writeError) throw SocketError("Proxy write failed: " + writeError.message());

  boost::beast::flat_buffer buffer;
  http::response_parser<http::empty_body> parser;
  parser.skip(true);  // a CONNECT answer has no body we want
  auto [readError, read] = co_await http::async_read_header(socket, buffer, parser, kTuple);
  if (readError) throw SocketError("Proxy closed the tunnel request: " + readError.message());
  const auto& answer = parser.get();
  const int status = static_cast<int>(answer.result_int());
  if (status >= 200 && status < 300) co_return;

  HttpResponse response;
  response.status = status;
  response.reason = std::string(answer.reason());
  for (const auto& field : answer) {
    response.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  // The text is made before the response moves into the error.
  std::string message =
      "Proxy refused the tunnel to " + origin.authority() + ": " + std::to_string(status) + " " + response.reason;
  throw HttpError(HttpErrorKind::connectionError, std::move(message), std::move(response));
}

Task<std::unique_ptr<HttpStream>> dial(Executor executor, asio::ssl::context& tls,
                                       std::optional<HttpProxy> proxy, HttpOrigin origin,
                                       std::shared_ptr<DialState> state) {
  const std::string& host = proxy ? proxy->host : origin.host;
  const std::uint16_t port = proxy ? proxy->port : origin.port;
  // The client's connect limit covers the dial; cancel() ends it sooner.
  auto connect = tcp_dial::connect(executor, host, port, std::nullopt, Clock::system(), state->tcp);
  auto socket = co_await std::move(connect);

  state->establishedFd = socket->native_handle();
  try {
    if (proxy) co_await openTunnel(*socket, *proxy, origin);
    state->throwIfCancelled();
    if (!origin.isTls()) {
      state->establishedFd = -1;
      co_return std::make_unique<HttpStream>(std::move(socket));
    }
    auto secured = co_await tls_socket::secure(std::move(socket), tls, origin.host);
    state->establishedFd = -1;
    state->throwIfCancelled();
    co_return std::make_unique<HttpStream>(std::move(secured));
  } catch (...) {
    state->establishedFd = -1;
    state->throwIfCancelled();
    throw;
  }
}

}  // namespace

ConnectionFactory direct(Executor executor, asio::ssl::context& tls, std::optional<HttpProxy> proxy) {
  return [executor, &tls, proxy](const HttpOrigin& origin) {
    auto state = std::make_shared<DialState>();
    return PendingConnection{dial(executor, tls, proxy, origin, state), [state] { state->cancel(); }};
  };
}

}  // namespace talpex::connection_factory
