#include "app/core/api/tls_context.h"

#include <mutex>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

namespace talpex {

namespace {

// The system's roots, read at a context's first certificate check instead of
// when it is made: decoding the system bundle (about 140 certificates) takes
// tens of milliseconds and a megabyte and a half, and the context is made at
// start, long before the first handshake. The flag lives in the context.
int systemRootsSlot() {
  static const int slot = SSL_CTX_get_ex_new_index(
      0, nullptr, nullptr, nullptr,
      [](void*, void* flag, CRYPTO_EX_DATA*, int, long, void*) { delete static_cast<std::once_flag*>(flag); });
  return slot;
}

int verifyWithSystemRoots(X509_STORE_CTX* check, void*) {
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(check, SSL_get_ex_data_X509_STORE_CTX_idx()));
  SSL_CTX* context = ssl != nullptr ? SSL_get_SSL_CTX(ssl) : nullptr;
  auto* flag = context != nullptr ? static_cast<std::once_flag*>(SSL_CTX_get_ex_data(context, systemRootsSlot()))
                                  : nullptr;
  if (flag != nullptr) {
    std::call_once(*flag, [context] {
      // Without a system trust store only the shipped roots are trusted;
      // that is not a reason to fail the check.
      SSL_CTX_set_default_verify_paths(context);
      ERR_clear_error();
    });
  }
  return X509_verify_cert(check);
}

}  // namespace

std::unique_ptr<boost::asio::ssl::context> TlsContext::makeClient() {
  namespace ssl = boost::asio::ssl;
  auto ctx = std::make_unique<ssl::context>(ssl::context::tls_client);
  SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION);
  ctx->set_verify_mode(ssl::verify_peer);
  SSL_CTX_set_ex_data(ctx->native_handle(), systemRootsSlot(), new std::once_flag());
  SSL_CTX_set_cert_verify_callback(ctx->native_handle(), &verifyWithSystemRoots, nullptr);
  return ctx;
}

boost::asio::ssl::context& TlsContext::shared() {
  static const std::unique_ptr<boost::asio::ssl::context> context = makeClient();
  return *context;
}

}  // namespace talpex
