// The shipped root certificates and their installation into the TLS context.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "app/core/api/tls_context.h"
#include "app/core/runtime/errors.h"
#include "app/core/utils/asset_bundle.h"
#include "app/core/api/trusted_roots.h"
#include "testing/run_task.h"

namespace trusted_roots_test {

using namespace talpex;

namespace {

// Checks which root certificates are shipped and that installing them puts exactly those into a
// TLS context. Most tests call installInto with a loader and a log of their own, then read the
// context's store back as sorted common names. The fingerprint helper ties the shipped files to
// the known certificates, since a name alone would not. This list is a namespace variable, so the
// loaders in the failure table can use it without capturing anything.
const std::vector<std::string> kAssets(TrustedRoots::assets.begin(), TrustedRoots::assets.end());

// The buffer starts zeroed, so a certificate without a common name gives an empty string. Names
// over 255 characters are cut.
std::string commonName(X509* cert) {
  char buf[256] = {};
  X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, buf, sizeof buf);
  return buf;
}

// Common names of the certificates held in the context's store, sorted.
std::vector<std::string> storedRoots(boost::asio::ssl::context& ctx) {
  std::vector<std::string> out;
  // A get0 call only lends the list: the store keeps ownership, so nothing is freed here.
  STACK_OF(X509_OBJECT)* objs = X509_STORE_get0_objects(SSL_CTX_get_cert_store(ctx.native_handle()));
  for (int i = 0; i < sk_X509_OBJECT_num(objs); ++i) {
    // A store can also hold revocation lists; for those the call returns null and the entry is
    // skipped.
    if (X509* cert = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objs, i))) out.push_back(commonName(cert));
  }
  // The order inside the store is not the order of adding, so sorting makes the result comparable
  // with a fixed list.
  std::sort(out.begin(), out.end());
  return out;
}

// The digest covers the decoded certificate, not the PEM text, so line breaks in the file do not
// matter. Text that holds no readable certificate gives an empty string.
std::string sha256Fingerprint(const std::string& pem) {
  // The BIO reads straight from pem without copying it. It can be freed once parsing is over,
  // because the certificate owns its data.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (cert == nullptr) return "";
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  X509_digest(cert, EVP_sha256(), md, &len);
  X509_free(cert);
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    // High half first: the byte 0x96 gives 9 and then 6, so 32 bytes become 64 characters.
    out += hex[md[i] >> 4];
    out += hex[md[i] & 0x0F];
  }
  return out;
}

// A client context with an empty store (no system roots), so that the store
// shows exactly what was added.
std::unique_ptr<boost::asio::ssl::context> bareContext() {
  return std::make_unique<boost::asio::ssl::context>(boost::asio::ssl::context::tls_client);
}

}  // namespace

TEST(TrustedRoots, TheBundleShipsTheTwoPublicRoots) {
  // The order matters too: the failure table breaks kAssets[0] and expects X2 to be the root that
  // remains.
  EXPECT_EQ(kAssets, (std::vector<std::string>{"assets/certs/isrg_root_x1.pem", "assets/certs/isrg_root_x2.pem"}));
  // The published SHA-256 fingerprints of ISRG Root X1 and X2.
  EXPECT_EQ(sha256Fingerprint(TrustedRoots::loadFromBundle(kAssets[0])),
            "96BCEC06264976F37460779ACF28C5A7CFE8A3C0AAE11A8FFCEE05C0BDDF08C6");
  EXPECT_EQ(sha256Fingerprint(TrustedRoots::loadFromBundle(kAssets[1])),
            "69729B8E15A86EFC177A57AFB7171DFC64ADD28C2FCA8CF1507E34453CCB1470");
  EXPECT_THROW(asset_bundle::load("assets/certs/none.pem"), Error);
}

TEST(TrustedRoots, AddsExactlyTheTwoRootsToTheContext) {
  auto ctx = bareContext();
  ASSERT_TRUE(storedRoots(*ctx).empty());
  std::vector<std::string> log;
  const int added = TrustedRoots::installInto(*ctx, kAssets, &TrustedRoots::loadFromBundle,
                                              [&](const std::string& l) { log.push_back(l); });
  EXPECT_EQ(added, 2);
  // The log is for failures only; a full success writes nothing.
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(storedRoots(*ctx), (std::vector<std::string>{"ISRG Root X1", "ISRG Root X2"}));
}

TEST(TrustedRoots, AMissingOrBrokenAssetIsLoggedAndTheOtherIsStillAdded) {
  struct Case {
    const char* name;
    TrustedRoots::AssetLoader load;
    std::string logLine;
  } cases[] = {
      {"missing",
       [](const std::string& p) -> std::string {
         // An Error is logged with "Exception: " before its text, while the std::runtime_error of
         // the last case appears with its bare text.
         if (p == kAssets[0]) throw Error("no asset " + p);
         return TrustedRoots::loadFromBundle(p);
       },
       "trustedRoots: inject assets/certs/isrg_root_x1.pem failed: Exception: no asset assets/certs/isrg_root_x1.pem"},
      {"not PEM",
       [](const std::string& p) -> std::string {
         return p == kAssets[0] ? std::string("not a certificate") : TrustedRoots::loadFromBundle(p);
       },
       "trustedRoots: inject assets/certs/isrg_root_x1.pem failed: Exception: "},
      {"cut short",
       [](const std::string& p) -> std::string {
         const std::string pem = TrustedRoots::loadFromBundle(p);
         // Half of the file still has the BEGIN line but no END line, so it looks like PEM and yet
         // cannot be read.
         return p == kAssets[0] ? pem.substr(0, pem.size() / 2) : pem;
       },
       "trustedRoots: inject assets/certs/isrg_root_x1.pem failed: Exception: "},
      {"foreign exception",
       [](const std::string& p) -> std::string {
         if (p == kAssets[0]) throw std::runtime_error("disk on fire");
         return TrustedRoots::loadFromBundle(p);
       },
       "trustedRoots: inject assets/certs/isrg_root_x1.pem failed: disk on fire"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ctx = bareContext();
    std::vector<std::string> log;
    // A value that no install returns: if the call throws, the count check below fails as well.
    int added = -1;
    EXPECT_NO_THROW(added = TrustedRoots::installInto(*ctx, kAssets, c.load,
                                                      [&](const std::string& l) { log.push_back(l); }));
    EXPECT_EQ(added, 1);
    ASSERT_EQ(log.size(), 1u);
    // Only the start is compared, because two of the cases leave the detail after "Exception: "
    // open.
    EXPECT_EQ(log[0].rfind(c.logLine, 0), 0u) << log[0];
    // The broken asset comes first in the list, so finding X2 proves that the loop went on after
    // the failure.
    EXPECT_EQ(storedRoots(*ctx), (std::vector<std::string>{"ISRG Root X2"}));
  }
}

TEST(TrustedRoots, NeverFailsItsCallerEvenWhenTheLogThrows) {
  auto ctx = TlsContext::makeClient();
  auto throwingLog = [](const std::string&) { throw std::runtime_error("log down"); };
  auto brokenLoader = [](const std::string&) -> std::string { throw Error("gone"); };
  // The loader fails for each asset and reporting that failure throws as well; neither exception
  // may get out, and the count is 0.
  EXPECT_EQ(TrustedRoots::installInto(*ctx, kAssets, brokenLoader, throwingLog), 0);
  // An empty loader and an empty log are accepted too and also add nothing.
  EXPECT_EQ(TrustedRoots::installInto(*ctx, kAssets, nullptr, nullptr), 0);
}

TEST(TrustedRoots, InstallAddsTheRootsToTheSharedContext) {
  std::vector<std::string> log;
  testkit::runTask(TrustedRoots::install([&](const std::string& l) { log.push_back(l); }));
  EXPECT_TRUE(log.empty());
  // The shared context is not a bare one and may hold other roots, so the test counts the two
  // names instead of comparing the whole store.
  const auto roots = storedRoots(TlsContext::shared());
  // Exactly one, so a second copy of the same root would fail the test too.
  EXPECT_EQ(std::count(roots.begin(), roots.end(), "ISRG Root X1"), 1);
  EXPECT_EQ(std::count(roots.begin(), roots.end(), "ISRG Root X2"), 1);
}

}  // namespace trusted_roots_test
