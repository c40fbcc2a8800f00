/*
 * Builds an authority and its leaf certificates with OpenSSL and keeps them as PEM files in one
 * folder. The constructor writes the authority's certificate and key, and issuing a signed leaf
 * later reads both back from disk, so the files must stay in place while the fixture is used; the
 * object itself holds just paths. The public issue methods choose names, lifetime and signer, then
 * meet in _issue, which does the building, signing and writing.
 */
#include "testing/tls_fixture.h"

#include <cctype>
#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace talpex::testkit {

namespace {

// One deleter serves four OpenSSL types: the pointer's type picks the matching free call, so a
// check that throws midway leaks no handle.
struct Free {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
};
using PrivateKey = std::unique_ptr<EVP_PKEY, Free>;
using Cert = std::unique_ptr<X509, Free>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("OpenSSL failed: ") + what);
}

PrivateKey newKey() {
  PrivateKey key(EVP_EC_gen("P-256"));
  check(key != nullptr, "EVP_EC_gen");
  return key;
}

// The context tells OpenSSL which certificates to draw on: "hash" for the subject key identifier
// is computed from cert's public key, so that key must be set before. X509_add_ext stores a copy,
// which leaves ext to free its own object.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  std::unique_ptr<X509_EXTENSION, Free> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
  check(ext != nullptr, "X509V3_EXT_conf_nid");
  check(X509_add_ext(cert, ext.get(), -1) == 1, "X509_add_ext");
}

Cert newCert(EVP_PKEY* key, const std::string& commonName, long serial, int validDays) {
  Cert cert(X509_new());
  check(cert != nullptr, "X509_new");
  // Versions count from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(validDays) * 86400);
  // With a negative span the end would lie before the start set above, so the start moves to a day
  // before the end: -1 gives a certificate that ran from two days ago until one day ago.
  if (validDays < 0) X509_gmtime_adj(X509_getm_notBefore(cert.get()), static_cast<long>(validDays - 1) * 86400);
  X509_set_pubkey(cert.get(), key);
  // This pointer refers to the name inside cert, so it is edited in place and not freed here.
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  return cert;
}

void writePem(const std::string& path, X509* cert, X509* chain = nullptr) {
  std::unique_ptr<BIO, Free> bio(BIO_new_file(path.c_str(), "w"));
  check(bio != nullptr, "BIO_new_file");
  check(PEM_write_bio_X509(bio.get(), cert) == 1, "PEM_write_bio_X509");
  // In a chain file the server's own certificate has to come first, followed by its issuer.
  if (chain) check(PEM_write_bio_X509(bio.get(), chain) == 1, "PEM_write_bio_X509");
}

void writeKey(const std::string& path, EVP_PKEY* key) {
  std::unique_ptr<BIO, Free> bio(BIO_new_file(path.c_str(), "w"));
  check(bio != nullptr, "BIO_new_file");
  // The null cipher writes the key unencrypted, so a server can load it without a passphrase.
  check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "PEM_write_bio_PrivateKey");
}

Cert readCert(const std::string& path) {
  std::unique_ptr<BIO, Free> bio(BIO_new_file(path.c_str(), "r"));
  check(bio != nullptr, "BIO_new_file");
  Cert cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  check(cert != nullptr, "PEM_read_bio_X509");
  return cert;
}

PrivateKey readKey(const std::string& path) {
  std::unique_ptr<BIO, Free> bio(BIO_new_file(path.c_str(), "r"));
  check(bio != nullptr, "BIO_new_file");
  PrivateKey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  check(key != nullptr, "PEM_read_bio_PrivateKey");
  return key;
}

// The counter is shared by the whole process, so certificates of different fixtures differ in
// serial too; the first one gets 1001.
long nextSerial() {
  static long serial = 1000;
  return ++serial;
}

// Adds "KIND:value" to a subjectAltName list, piece by piece (no literal
// prepended to a temporary, which g++ 12 -O3 misreads as an overlapping copy).
void appendName(std::string& san, const char* kind, const std::string& value) {
  if (!san.empty()) san += ',';
  san += kind;
  san += ':';
  san += value;
}

}  // namespace

TlsFixture::TlsFixture(std::string dir, std::string name)
    : _dir(std::move(dir)) {
  std::string base;
  // "Talpex Test CA" gives Talpex_Test_CA.crt and Talpex_Test_CA.key. The cast is needed because
  // isalnum is undefined for negative char values.
  for (char c : name) base += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  _caPath = _dir + "/" + base + ".crt";
  _caKeyPath = _dir + "/" + base + ".key";
  auto key = newKey();
  auto cert = newCert(key.get(), name, nextSerial(), 365);
  // A root names itself as issuer and is signed with its own key.
  check(X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get())) == 1, "issuer");
  addExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  addExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
  // The signature covers names, dates and extensions, so it must come after them; a later change
  // would invalidate it.
  check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "X509_sign");
  writePem(_caPath, cert.get());
  writeKey(_caKeyPath, key.get());
}

TlsFixture::Leaf TlsFixture::issue(const std::string& fileName, const std::vector<std::string>& dnsNames,
                                   const std::vector<std::string>& ipAddresses, int validDays) const {
  const std::string cn = dnsNames.empty() ? (ipAddresses.empty() ? "leaf" : ipAddresses[0]) : dnsNames[0];
  std::string san;
  for (const auto& d : dnsNames) appendName(san, "DNS", d);
  for (const auto& ip : ipAddresses) appendName(san, "IP", ip);
  return _issue(fileName, cn, san, validDays, false);
}

TlsFixture::Leaf TlsFixture::issueCommonNameOnly(const std::string& fileName, const std::string& commonName) const {
  return _issue(fileName, commonName, "", 30, false);
}

TlsFixture::Leaf TlsFixture::issueSelfSigned(const std::string& fileName,
                                             const std::vector<std::string>& dnsNames) const {
  std::string san;
  for (const auto& d : dnsNames) appendName(san, "DNS", d);
  return _issue(fileName, dnsNames.empty() ? "leaf" : dnsNames[0], san, 30, true);
}

TlsFixture::Leaf TlsFixture::_issue(const std::string& fileName, const std::string& commonName,
                                    const std::string& san, int validDays, bool selfSigned) const {
  auto key = newKey();
  auto cert = newCert(key.get(), commonName, nextSerial(), validDays);
  Cert ca = selfSigned ? nullptr : readCert(_caPath);
  PrivateKey caKey = selfSigned ? nullptr : readKey(_caKeyPath);
  // When self-signed, ca stays null, so the leaf is its own issuer and writePem below adds no
  // second certificate.
  X509* issuer = selfSigned ? cert.get() : ca.get();
  check(X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer)) == 1, "issuer");
  if (!san.empty()) addExtension(cert.get(), issuer, NID_subject_alt_name, san);
  addExtension(cert.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
  addExtension(cert.get(), issuer, NID_ext_key_usage, "serverAuth");
  // The signing key must belong to the issuer named above, or a client can't verify the leaf.
  check(X509_sign(cert.get(), selfSigned ? key.get() : caKey.get(), EVP_sha256()) > 0, "X509_sign");
  Leaf leaf{_dir + "/" + fileName + ".crt", _dir + "/" + fileName + ".key"};
  writePem(leaf.certPath, cert.get(), ca.get());
  writeKey(leaf.keyPath, key.get());
  return leaf;
}

std::string TlsFixture::caPem() const { return readFile(_caPath); }

void TlsFixture::trustIn(boost::asio::ssl::context& context) const { context.load_verify_file(_caPath); }

boost::asio::ssl::context TlsFixture::clientContext() const {
  boost::asio::ssl::context context(boost::asio::ssl::context::tls_client);
  // Without this the handshake would accept a certificate from another authority as well.
  context.set_verify_mode(boost::asio::ssl::verify_peer);
  trustIn(context);
  return context;
}

}  // namespace talpex::testkit
