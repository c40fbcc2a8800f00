#include "app/core/api/http/tls_socket.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/verify_context.hpp>
#include <boost/system/system_error.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "app/core/api/http/io_watchdog.h"

namespace talpex::tls_socket {

namespace {

bool isIpLiteral(const std::string& name) {
  boost::system::error_code ec;
  asio::ip::make_address(name, ec);
  return !ec;
}

// Host name check of the leaf that also leaves a reason OpenSSL can report.
class HostCheck {
 public:
  explicit HostCheck(std::string host) : _check(std::move(host)) {}
  bool operator()(bool preverified, asio::ssl::verify_context& ctx) {
    const bool ok = _check(preverified, ctx);
    if (!ok && preverified) {
      X509_STORE_CTX_set_error(ctx.native_handle(), X509_V_ERR_HOSTNAME_MISMATCH);
    }
    return ok;
  }

 private:
  asio::ssl::host_name_verification _check;
};

[[noreturn]] void throwHandshakeFailure(TlsStream& tls, const boost::system::error_code& ec,
                                        bool verifying) {
  if (ec.category() == asio::error::get_ssl_category()) {
    const long verifyResult = SSL_get_verify_result(tls.native_handle());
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
  if (!isIpLiteral(sniName)) {
    if (!SSL_set_tlsext_host_name(tls->native_handle(), sniName.c_str())) {
      throw TlsError("Cannot set the server name " + sniName);
    }
  }
  if (verifying) {
    // Per stream, so that a context left at verify_none still checks.
    tls->set_verify_mode(asio::ssl::verify_peer);
    tls->set_verify_callback(HostCheck(sniName));
  } else {
    tls->set_verify_mode(asio::ssl::verify_none);
  }

  IoWatchdog watchdog(clock, executor);
  if (limit) {
    watchdog.arm(*limit, [raw = tls.get()] {
      boost::system::error_code ignored;
      raw->next_layer().close(ignored);
    });
  }
  boost::system::error_code ec;
  co_await tls->async_handshake(asio::ssl::stream_base::client,
                                asio::redirect_error(asio::use_awaitable, ec));
  watchdog.disarm();
  if (watchdog.fired()) {
    throw TimeoutError("TLS handshake with " + sniName + " timed out",
                       std::chrono::duration_cast<std::chrono::milliseconds>(*limit));
  }
  if (ec) {
    boost::system::error_code ignored;
    tls->next_layer().close(ignored);
    throwHandshakeFailure(*tls, ec, verifying);
  }
  co_return tls;
}

}  // namespace talpex::tls_socket
