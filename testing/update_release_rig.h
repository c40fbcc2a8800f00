#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/ssl/context.hpp>
#include <openssl/evp.h>

#include "app/core/runtime/clock.h"
#include "app/core/runtime/json_read.h"
#include "app/features/update/data/update_service.h"
#include "testing/fake_backend.h"

namespace talpex::testkit {

// Releases on a FakeBackend for the update screens: version records by
// language, the installer's bytes on the same peer, signed with an Ed25519
// key made for the test, and UpdateService options that trust that key,
// keep the files in `folder` and record the installer's start and the exit
// instead of acting.
class UpdateReleaseRig {
 public:
  static constexpr const char* kInstallerPath = "/dl/talpex.run";

  UpdateReleaseRig(FakeBackend& backend, asio::ssl::context& tls, std::filesystem::path folder);
  ~UpdateReleaseRig();
  UpdateReleaseRig(const UpdateReleaseRig&) = delete;
  UpdateReleaseRig& operator=(const UpdateReleaseRig&) = delete;

  struct Release {
    explicit Release(std::string v = "9.9.9", bool f = false, std::string n = {}, std::string d = {})
        : version(std::move(v)), forced(f), notes(std::move(n)), date(std::move(d)) {}

    std::string version;
    bool forced;
    std::string notes;
    std::string date;
    // Signs this digest instead of the installer's (a wrong one).
    std::string digest;
    // How many mirrors list the installer (all on the peer's one path).
    int mirrors = 1;
  };

  // The data of GET /version for `release`, its download on the peer.
  Json record(const Release& release) const;
  // GET /version answers the record of the query's language, "en" when it
  // has none of its own.
  void serveVersion(std::map<std::string, Release> byLanguage);
  // The installer's bytes, as they are sent.
  FakeBackend::Reply installerReply() const;
  void serveInstaller(FakeBackend::Reply reply);
  void serveInstaller(std::vector<FakeBackend::Reply> replies);

  UpdateService::Options options(Clock* clock);

  const std::string installer;
  std::vector<std::string> spawned;  // the paths the installer was started from
  int exits = 0;
  // The local version the options report.
  std::string localVersion = "1.4.2";

 private:
  std::string _sign(const std::string& version, const std::string& digest) const;
  std::string _digest() const;

  FakeBackend& _backend;
  asio::ssl::context& _tls;
  std::filesystem::path _folder;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> _key;
};

}  // namespace talpex::testkit
