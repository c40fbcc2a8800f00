#pragma once

#include <string>
#include <vector>

#include <boost/asio/ssl/context.hpp>

namespace talpex::testkit {

// A certificate authority made at test time with OpenSSL, and the leaf
// certificates it signs. Files are PEM in `dir`; nothing is written
// elsewhere. Two fixtures give two authorities that do not trust each other.
class TlsFixture {
 public:
  struct Leaf {
    std::string certPath;   // leaf then CA: a full chain for the server
    std::string keyPath;
  };

  // The authority's files go in `dir`, named after `name`.
  TlsFixture(std::string dir, std::string name = "Talpex Test CA");

  // A leaf for the given DNS names and IP addresses (subjectAltName), valid
  // from an hour ago for `validDays` (negative: already expired).
  Leaf issue(const std::string& fileName, const std::vector<std::string>& dnsNames,
             const std::vector<std::string>& ipAddresses = {}, int validDays = 30) const;

  // A leaf of this authority that names `commonName` in its subject only,
  // with no subjectAltName at all.
  Leaf issueCommonNameOnly(const std::string& fileName, const std::string& commonName) const;
  // A leaf for `dnsNames` signed by its own key: no authority vouches for it.
  Leaf issueSelfSigned(const std::string& fileName, const std::vector<std::string>& dnsNames) const;

  const std::string& caPath() const { return _caPath; }
  // The authority's certificate as PEM text.
  std::string caPem() const;
  // Adds this authority to a client context's trust.
  void trustIn(boost::asio::ssl::context& context) const;

  // A client context that verifies peers and trusts only this authority.
  boost::asio::ssl::context clientContext() const;

 private:
  // Signed by the authority unless `selfSigned`; `san` empty: no subjectAltName.
  Leaf _issue(const std::string& fileName, const std::string& commonName, const std::string& san, int validDays,
              bool selfSigned) const;

  std::string _dir;
  std::string _caPath;
  std::string _caKeyPath;
};

}  // namespace talpex::testkit
