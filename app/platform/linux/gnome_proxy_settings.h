#pragma once

#include <memory>

#include "app/platform/proxy_settings.h"

namespace talpex {

// ProxySettings over GIO GSettings: org.gnome.system.proxy and its http and
// https children. The schema is looked up first: a missing schema fails
// construction with an Error instead of aborting the process.
//
// The three objects share one delayed change: writes stay in this object
// (its own reads see them) until sync() hands them to the store together, so
// no reader, in this process or another, sees a host without its port or a
// mode without its proxy. Writes not synced are dropped with the object.
class GnomeProxySettings final : public ProxySettings {
 public:
  static constexpr const char* kSchema = "org.gnome.system.proxy";

  GnomeProxySettings();
  ~GnomeProxySettings() override;

  std::string mode() override;
  std::optional<Endpoint> endpoint(Scheme scheme) override;
  std::vector<std::string> ignoreHosts() override;
  void setMode(const std::string& mode) override;
  void setEndpoint(Scheme scheme, const std::optional<Endpoint>& endpoint) override;
  void setIgnoreHosts(const std::optional<std::vector<std::string>>& hosts) override;
  void sync() override;

 private:
  struct Handles;
  std::unique_ptr<Handles> _h;
};

}  // namespace talpex
