#include "app/core/api/tls_context.h"

#include <openssl/ssl.h>

namespace talpex {

std::unique_ptr<boost::asio::ssl::context> TlsContext::makeClient() {
  namespace ssl = boost::asio::ssl;
  auto ctx = std::make_unique<ssl::context>(ssl::context::tls_client);
  SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION);
  ctx->set_verify_mode(ssl::verify_peer);
  // Without a system trust store only the shipped roots are trusted; that is
  // not a reason to refuse to start.
  boost::system::error_code ignored;
  ctx->set_default_verify_paths(ignored);
  return ctx;
}

boost::asio::ssl::context& TlsContext::shared() {
  static const std::unique_ptr<boost::asio::ssl::context> context = makeClient();
  return *context;
}

}  // namespace talpex
