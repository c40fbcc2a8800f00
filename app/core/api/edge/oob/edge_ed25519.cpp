#include "app/core/api/edge/oob/edge_ed25519.h"

#include <memory>

#include <openssl/err.h>
#include <openssl/evp.h>

namespace talpex::edge_ed25519 {

namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kSignatureSize = 64;

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

bool edgeEd25519Verify(std::string_view message, std::string_view signature, std::string_view publicKey) {
  if (publicKey.size() != kKeySize || signature.size() != kSignatureSize) return false;
  const bool ok = [&] {
  std::unique_ptr<EVP_PKEY, PkeyFree> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(publicKey), publicKey.size()));
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx) return false;
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), bytes(signature), signature.size(), bytes(message), message.size()) == 1;
  }();
  // A rejected key or signature leaves entries on the thread's OpenSSL error
  // queue; they must not surface in a later, unrelated TLS error text.
  if (!ok) ERR_clear_error();
  return ok;
}

}  // namespace talpex::edge_ed25519
