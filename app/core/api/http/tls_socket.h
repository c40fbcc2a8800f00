#pragma once

#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ssl/context.hpp>

#include "app/core/api/http/http_stream.h"
#include "app/core/runtime/clock.h"
#include "app/core/runtime/errors.h"

namespace talpex {

// How a TLS client socket checks the server's certificate.
enum class TlsVerify {
  // The chain must lead to a root of the context's trust and the leaf must
  // name the SNI host. Every connection except reachability checks.
  defaultTrust,
  // Any certificate is taken. Only for reachability checks, which learn
  // whether a TLS server answers and send nothing over the connection.
  acceptAnyCertificateForReachability,
};

// The handshake failed because the certificate was not accepted (untrusted
// chain, wrong name, expired). Text form as TlsError: "HandshakeException: ...".
class BadCertificateError : public TlsError {
 public:
  explicit BadCertificateError(std::string message) : TlsError(std::move(message)) {}
};

namespace tls_socket {

// Secures a connected TCP socket as a TLS client: SNI = `sniName` (not sent
// when it is an IP literal, which SNI cannot carry; the certificate is then
// checked for that IP), no ALPN, the certificate checked as `verify` says
// against the trust of `context`. Within `limit` when given (TimeoutError,
// limit on `clock`). On failure the socket is closed and the error thrown:
// BadCertificateError, TlsError for other handshake failures, SocketError
// when the connection broke.
Task<std::unique_ptr<TlsStream>> secure(std::unique_ptr<TcpSocket> socket,
                                        asio::ssl::context& context, std::string sniName,
                                        TlsVerify verify = TlsVerify::defaultTrust,
                                        std::optional<Duration> limit = std::nullopt,
                                        Clock& clock = Clock::system());

}  // namespace tls_socket
}  // namespace talpex
