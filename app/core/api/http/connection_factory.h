#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ssl/context.hpp>

#include "app/core/api/http/http_request.h"
#include "app/core/api/http/http_stream.h"
#include "app/core/runtime/clock.h"

namespace talpex {

// A new connection as a factory starts it: the socket future and the action
// that gives up on it.
//
// The client runs `stream` on its own (it does not wait for it to end once
// it has given up) and calls `cancel` when its connect time-out passes, the
// request's cancel token fires or the client is closed forcibly while the
// socket is still pending. After `cancel` the factory should stop soon and
// destroy any socket it still makes; a stream that arrives anyway is
// destroyed by the client. `cancel` runs at most once, on the engine loop.
//
// For an https origin `stream` must deliver a TLS stream whose handshake is
// done (the factory chooses SNI and trust); for http a plain TCP socket.
// Failures: throw SocketError (its text containing "timed out" for a time-out
// of the factory's own), TlsError / BadCertificateError, HttpError, or
// anything else (reported as an unknown failure).
struct PendingConnection {
  Task<std::unique_ptr<HttpStream>> stream;
  std::function<void()> cancel;
};

// Called once for every new connection the pool needs.
using ConnectionFactory = std::function<PendingConnection(const HttpOrigin& origin)>;

// An HTTP proxy reached with CONNECT for every origin, with Basic
// proxy authentication when a user name is set.
struct HttpProxy {
  std::string host;
  std::uint16_t port = 0;
  std::string username;
  std::string password;
};

namespace connection_factory {

// The default factory: resolves the host with the system resolver, connects
// to its addresses in order, tunnels through `proxy` when given, and for
// https secures the socket with SNI = the URL's host under the trust of
// `tls`. Its only limit is the client's connect time-out. `tls` must
// outlive every connection.
ConnectionFactory direct(Executor executor, asio::ssl::context& tls,
                         std::optional<HttpProxy> proxy = std::nullopt);

}  // namespace connection_factory
}  // namespace talpex
