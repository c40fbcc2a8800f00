#pragma once

#include <optional>
#include <string>
#include <vector>

namespace talpex {

// The user's desktop proxy settings (mode, HTTP and HTTPS proxy, bypass
// list), as the platform keeps them. Every call may throw Error; a value that
// was never set reads as the platform's default. Writes are held by the
// object (its own reads see them) until sync().
class ProxySettings {
 public:
  enum class Scheme { http, https };
  struct Endpoint {
    std::string host;
    int port = 0;
    bool operator==(const Endpoint&) const = default;
  };

  virtual ~ProxySettings() = default;

  // "none", "manual" or "auto".
  virtual std::string mode() = 0;
  // The proxy of a scheme; nullopt when it has no host.
  virtual std::optional<Endpoint> endpoint(Scheme scheme) = 0;
  virtual std::vector<std::string> ignoreHosts() = 0;

  virtual void setMode(const std::string& mode) = 0;
  // nullopt resets host and port to the platform's defaults.
  virtual void setEndpoint(Scheme scheme, const std::optional<Endpoint>& endpoint) = 0;
  // nullopt resets the list to the platform's default.
  virtual void setIgnoreHosts(const std::optional<std::vector<std::string>>& hosts) = 0;
  // Hands the writes since the last sync to the store as one change, waits
  // until they have reached it and reads them back: Error when the store
  // holds anything else.
  virtual void sync() = 0;
};

}  // namespace talpex
