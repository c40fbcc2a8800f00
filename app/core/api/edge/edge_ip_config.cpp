/*
 * Checks the configured hosts and addresses, then builds the starting channel list from them once,
 * in the constructor. A bad setting throws before any channel is made, so a constructed object has
 * a complete list.
 */
#include "app/core/api/edge/edge_ip_config.h"

#include "app/core/api/edge/edge_address.h"
#include "app/core/runtime/errors.h"
#include "build_settings.h"

namespace talpex {

namespace {

void requireHost(const std::string& host, const char* name) {
  if (host.empty()) throw FormatError(std::string("edge setting ") + name + " is empty");
}

void requireIpv4(const std::string& ip, const char* name) {
  if (!edge_address::isIpv4Literal(ip)) {
    throw FormatError(std::string("edge setting ") + name + " is not an IPv4 address: " + ip);
  }
}

// The fields are filled by position, so this must follow the member order of EdgeChannel. The
// channel holds a single address, and a lower priority sorts earlier.
EdgeChannel relay(const char* id, const std::string& sni, const std::string& ip, std::int64_t priority) {
  return EdgeChannel{id, "jump", std::nullopt, sni, {ip}, "vps", "tls", priority, std::nullopt};
}

}  // namespace

EdgeIpConfig::EdgeIpConfig(Settings settings) : _settings(std::move(settings)) {
  requireHost(_settings.apiHost, "apiHost");
  requireHost(_settings.edgeFrontHost1, "edgeFrontHost1");
  requireHost(_settings.edgeFrontHost2, "edgeFrontHost2");
  for (const auto& ip : _settings.bootstrapCdnIps) requireIpv4(ip, "bootstrapCdnIps");
  requireIpv4(_settings.jumpRelayIp1, "jumpRelayIp1");
  requireIpv4(_settings.jumpRelayIp2, "jumpRelayIp2");

  // Reads the member, because the parameter has been moved from.
  const auto& s = _settings;
  _bootstrap.push_back(EdgeChannel::cfAnycast(s.apiHost));
  // The dereference relies on the address checks above: cfPrimary yields no channel without a
  // valid address.
  _bootstrap.push_back(*EdgeChannel::cfPrimary(
      s.apiHost, std::vector<std::string>(s.bootstrapCdnIps.begin(), s.bootstrapCdnIps.end())));
  _bootstrap.push_back(relay("jump-tls-1", s.edgeFrontHost1, s.jumpRelayIp1, 20));
  _bootstrap.push_back(relay("jump-tls-2", s.edgeFrontHost2, s.jumpRelayIp2, 30));
}

const EdgeIpConfig& EdgeIpConfig::product() {
  namespace bs = build_settings;
  // Built once, even with concurrent first calls; if the constructor throws, the next call tries
  // again. The values are matched by position and are all strings, so a swapped pair would still
  // compile.
  static const EdgeIpConfig config(Settings{
      bs::apiHost,
      bs::edgeFrontHost1,
      bs::edgeFrontHost2,
      {bs::bootstrapCdnIps[0], bs::bootstrapCdnIps[1], bs::bootstrapCdnIps[2], bs::bootstrapCdnIps[3]},
      bs::jumpRelayIp1,
      bs::jumpRelayIp2,
  });
  return config;
}

}  // namespace talpex
