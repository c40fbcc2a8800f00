/*
 * Plays the publisher of an update against a fake backend: it describes an installer in a signed
 * version record, serves both, and hands out service options that carry the matching public key.
 * The digest is taken from the installer's bytes when record() or serveVersion() runs, so a test
 * that changes the installer does so before them. The options replace starting a program and
 * exiting with notes in the rig's own members.
 */
#include "testing/update_release_rig.h"

#include <utility>

#include <openssl/sha.h>

#include "app/core/runtime/base64.h"
#include "app/features/update/data/update_signature.h"

namespace talpex::testkit {
namespace update_release_rig_internal {

// High half of the byte first, two digits each: 10 becomes "0a".
std::string hex(const unsigned char* bytes, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

std::string languageOf(const FakeBackend::Request& request) {
  for (const auto& [name, value] : request.query) {
    if (name == "locale") return value;
  }
  return "en";
}

}  // namespace update_release_rig_internal

// Each rig generates its own Ed25519 key, so a record signed by one rig does not verify with
// another's options.
UpdateReleaseRig::UpdateReleaseRig(FakeBackend& backend, asio::ssl::context& tls, std::filesystem::path folder)
    : installer("#!/bin/sh\n# a test installer\n" + std::string(4000, '#') + "\n"),
      _backend(backend),
      _tls(tls),
      _folder(std::move(folder)),
      _key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free) {}

UpdateReleaseRig::~UpdateReleaseRig() = default;

std::string UpdateReleaseRig::_digest() const {
  unsigned char out[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(installer.data()), installer.size(), out);
  return update_release_rig_internal::hex(out, sizeof out);
}

std::string UpdateReleaseRig::_sign(const std::string& version, const std::string& digest) const {
  const auto message = update_signature::statement(version, digest);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Ed25519 does its own hashing, so the digest type must be null and the message is signed in one
  // call.
  EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, _key.get());
  // An Ed25519 signature is 64 bytes; length goes in as the room available.
  std::string signature(64, '\0');
  std::size_t length = signature.size();
  EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                 reinterpret_cast<const unsigned char*>(message.data()), message.size());
  return base64::encodeUrlNoPadding(signature);
}

Json UpdateReleaseRig::record(const Release& release) const {
  // A digest given by the test is signed as well, so the signature still fits the record when the
  // digest does not fit the installer.
  const std::string digest = release.digest.empty() ? _digest() : release.digest;
  Json data{{"version", release.version},
            {"forceUpdate", release.forced},
            {"downloadUrl", _backend.baseUrl("127.0.0.1") + kInstallerPath},
            {"sha256", digest},
            {"signature", _sign(release.version, digest)}};
  // With 3 mirrors the list holds the download URL with ?mirror=1 to ?mirror=3; with 1 or fewer
  // the field is left out.
  if (release.mirrors > 1) {
    Json urls = Json::array();
    for (int i = 1; i <= release.mirrors; ++i) urls.push_back(data["downloadUrl"].get<std::string>() + "?mirror=" + std::to_string(i));
    data["downloadUrls"] = urls;
  }
  if (!release.notes.empty()) data["updateLog"] = release.notes;
  if (!release.date.empty()) data["releaseDate"] = release.date;
  return data;
}

void UpdateReleaseRig::serveVersion(std::map<std::string, Release> byLanguage) {
  std::map<std::string, Json> records;
  // Records are built and signed once, here; the handler keeps its own copy.
  for (const auto& [language, release] : byLanguage) records[language] = record(release);
  _backend.route("GET", "/version", [records](const FakeBackend::Request& request, const FakeBackend::Params&) {
    auto found = records.find(update_release_rig_internal::languageOf(request));
    // A language without a record gets the English one, so byLanguage needs an "en" entry unless
    // it covers each language asked for.
    if (found == records.end()) found = records.find("en");
    return FakeBackend::envelope(200, "ok", found->second);
  });
}

FakeBackend::Reply UpdateReleaseRig::installerReply() const {
  return FakeBackend::raw(200, "application/octet-stream", installer);
}

void UpdateReleaseRig::serveInstaller(FakeBackend::Reply reply) {
  _backend.route("GET", kInstallerPath,
                 [reply](const FakeBackend::Request&, const FakeBackend::Params&) { return reply; });
}

void UpdateReleaseRig::serveInstaller(std::vector<FakeBackend::Reply> replies) {
  _backend.queue("GET", kInstallerPath, std::move(replies));
}

// The callbacks hold this and tls points at the rig's context, so the rig must outlive whatever
// uses the options.
UpdateService::Options UpdateReleaseRig::options(Clock* clock) {
  UpdateService::Options o;
  o.clock = clock;
  o.tls = &_tls;
  o.folder = _folder;
  // A raw Ed25519 public key is 32 bytes.
  std::string raw(32, '\0');
  std::size_t length = raw.size();
  EVP_PKEY_get_raw_public_key(_key.get(), reinterpret_cast<unsigned char*>(raw.data()), &length);
  o.signingKeys = std::vector<std::string>{raw};
  o.spawn = [this](int, const std::string& path) { spawned.push_back(path); };
  o.exit = [this] { ++exits; };
  // Read at each call, so a test can change localVersion after the options are made.
  o.localVersion = [this] { return localVersion; };
  // Hashed at once: the virtual clock's loop sees the result without a thread.
  o.hashLauncher = [](thread_call::Job job) { job(); };
  return o;
}

}  // namespace talpex::testkit
