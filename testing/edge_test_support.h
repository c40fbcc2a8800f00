// Runs engine coroutines to completion in the edge tests.
#pragma once

#include <exception>
#include <optional>
#include <utility>

#include <openssl/evp.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include <vector>

#include "app/core/api/edge/edge_channel.h"
#include "app/core/runtime/asio.h"
#include "testing/run_task.h"
#include "app/core/runtime/base64.h"
#include "app/core/runtime/json_read.h"

namespace edge_test {

// Runs a task to its end on `io` (testing/run_task.h).
template <typename T>
T run(talpex::asio::io_context& io, talpex::Task<T> task) {
  return talpex::testkit::runTask(io, std::move(task));
}

// A "tls" channel dialled at `ips` with TLS name `sni` (a relay; without
// addresses a CDN front found by the system resolver).
inline talpex::EdgeChannel tlsChannel(std::string id, std::vector<std::string> ips, std::int64_t priority,
                                      std::string sni = "localhost") {
  talpex::EdgeChannel c;
  c.id = std::move(id);
  c.type = ips.empty() ? "cdn" : "jump";
  c.sni = std::move(sni);
  c.ips = std::move(ips);
  c.transport = "tls";
  c.priority = priority;
  return c;
}

// A signing key made for the test.
class TestSigner {
 public:
  TestSigner() : _key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {
    if (!_key) throw std::runtime_error("keygen failed");
  }
  ~TestSigner() { EVP_PKEY_free(_key); }

  std::string publicKey() const {
    std::string out(32, '\0');
    std::size_t len = out.size();
    EVP_PKEY_get_raw_public_key(_key, reinterpret_cast<unsigned char*>(out.data()), &len);
    return out;
  }
  std::string sign(std::string_view message) const {
    std::string sig(64, '\0');
    std::size_t len = sig.size();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, _key);
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(ctx);
    return sig;
  }

 private:
  EVP_PKEY* _key;
};

// A signed-list envelope of `payload`.
inline std::string envelope(const TestSigner& signer, const std::string& payload,
                            const std::string& kid = "p3-2026-11", const std::string& alg = "ed25519") {
  talpex::Json env = talpex::Json::object();
  env["alg"] = alg;
  env["kid"] = kid;
  env["sig"] = talpex::base64::encodeUrlNoPadding(signer.sign(payload));
  env["payload"] = payload;
  return env.dump();
}

}  // namespace edge_test
