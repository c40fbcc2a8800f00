/*
 * Turns a connected TCP socket into a TLS client stream. secure() takes over the socket, sets the
 * server name and verify mode, has requireName() tie the certificate to that name, then runs the
 * handshake under a watchdog. When the handshake fails, throwHandshakeFailure() picks the
 * exception type from the error and OpenSSL's verify result.
 */
#include "app/core/api/http/tls_socket.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/system/system_error.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "app/core/api/http/io_watchdog.h"
#include "app/core/runtime/ip_literal.h"

namespace talpex::tls_socket {

namespace {

// The leaf must name `host` in its subject alternative names: a name for a
// host name, an IP entry for a literal. The subject's common name never
// counts (OpenSSL would fall back to it when a leaf has no alternative names).
void requireName(TlsStream& tls, const std::string& host, const std::optional<asio::ip::address>& literal) {
  // This is the stream's own parameter set, so the changes hold for this connection alone and
  // nothing is freed here.
  X509_VERIFY_PARAM* param = SSL_get0_param(tls.native_handle());
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
  int ok = 0;
  if (literal && literal->is_v4()) {
    const auto bytes = literal->to_v4().to_bytes();
    // Takes raw address bytes, not text: 4 here, 16 for IPv6 below.
    ok = X509_VERIFY_PARAM_set1_ip(param, bytes.data(), bytes.size());
  } else if (literal) {
    const auto bytes = literal->to_v6().to_bytes();
    ok = X509_VERIFY_PARAM_set1_ip(param, bytes.data(), bytes.size());
  } else {
    ok = X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
  }
  if (ok != 1) throw TlsError("Cannot set the name to verify: " + host);
}

[[noreturn]] void throwHandshakeFailure(TlsStream& tls, const boost::system::error_code& ec,
                                        bool verifying) {
  if (ec.category() == asio::error::get_ssl_category()) {
    const long verifyResult = SSL_get_verify_result(tls.native_handle());
    // Either sign is enough, the reason code in the error or the stored verify result. With
    // verification off the certificate is not blamed and the plain TlsError follows.
    if (verifying && (ERR_GET_REASON(ec.value()) == SSL_R_CERTIFICATE_VERIFY_FAILED ||
                      verifyResult != X509_V_OK)) {
      throw BadCertificateError(std::string("CERTIFICATE_VERIFY_FAILED: ") +
                                X509_verify_cert_error_string(verifyResult));
    }
    throw TlsError(ec.message());
  }
  if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) {
    throw TlsError("Connection terminated during handshake");
  }
  throw SocketError(ec.message());
}

}  // namespace

Task<std::unique_ptr<TlsStream>> secure(std::unique_ptr<TcpSocket> socket,
                                        asio::ssl::context& context, std::string sniName,
                                        TlsVerify verify, std::optional<Duration> limit,
                                        Clock& clock) {
  auto executor = socket->get_executor();
  auto tls = std::make_unique<TlsStream>(std::move(*socket), context);
  socket.reset();

  const bool verifying = verify == TlsVerify::defaultTrust;
  const auto literal = ip_literal::parse(sniName);
  if (!literal) {
    if (!SSL_set_tlsext_host_name(tls->native_handle(), sniName.c_str())) {
      throw TlsError("Cannot set the server name " + sniName);
    }
  }
  if (verifying) {
    // Per stream, so that a context left at verify_none still checks.
    tls->set_verify_mode(asio::ssl::verify_peer);
    requireName(*tls, sniName, literal);
  } else {
    tls->set_verify_mode(asio::ssl::verify_none);
  }

  // Declared after `tls`, so it is destroyed first and its action cannot meet a dead stream.
  IoWatchdog watchdog(clock, executor);
  if (limit) {
    watchdog.arm(*limit, [raw = tls.get()] {
      boost::system::error_code ignored;
      raw->next_layer().close(ignored);
    });
  }
  boost::system::error_code ec;
  // redirect_error puts a failure in `ec` instead of throwing, so the disarm and the timeout check
  // below run either way.
  co_await tls->async_handshake(asio::ssl::stream_base::client,
                                asio::redirect_error(asio::use_awaitable, ec));
  watchdog.disarm();
  // Asked before `ec`, since the watchdog's close ends the handshake with an ordinary error that
  // would hide the timeout. disarm() leaves fired() as it was.
  if (watchdog.fired()) {
    throw TimeoutError("TLS handshake with " + sniName + " timed out",
                       std::chrono::duration_cast<std::chrono::milliseconds>(*limit));
  }
  if (ec) {
    boost::system::error_code ignored;
    tls->next_layer().close(ignored);
    // Closing the TCP layer leaves the SSL handle alive, so the verify result can still be read
    // from it.
    throwHandshakeFailure(*tls, ec, verifying);
  }
  co_return tls;
}

}  // namespace talpex::tls_socket
