/*
 * Takes a proxy core's JSON configuration, fixes where it logs and where it finds its assets, and
 * refuses it unless its listeners stay on loopback. The apply function edits its own copy of the
 * JSON in place, while the helpers above it turn each listen address and port into a checked pair.
 * A bad value throws Error, so a caller gets either the whole result or none. The result pairs the
 * edited configuration with the addresses and ports it listens on.
 */
#include "worker/core_config_pins.h"

#include <arpa/inet.h>

#include <optional>

#include <fmt/format.h>

#include "app/core/runtime/errors.h"

namespace talpex::core_config_pins {
namespace {

// 1 to 65535 written in digits alone, or 0.
std::uint16_t portOf(const std::string& text) {
  // The five-digit limit keeps stoul from overflowing; "65536" passes here and becomes 0 below,
  // and a range such as "1000-2000" fails on its dash.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
  const unsigned long port = std::stoul(text);
  return port <= 65535 ? static_cast<std::uint16_t>(port) : 0;
}

// "host:port" or "[v6]:port".
std::pair<std::string, std::uint16_t> splitHostPort(const std::string& listen) {
  // Searching from the right keeps an IPv6 host's own colons out of the port: "[::1]:8080" gives
  // "::1" and 8080.
  auto colon = listen.rfind(':');
  if (colon == std::string::npos) throw Error(fmt::format("api.listen has no port: {}", listen));
  std::string host = listen.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::uint16_t port = portOf(listen.substr(colon + 1));
  if (port == 0) throw Error(fmt::format("api.listen has no valid port: {}", listen));
  return {host, port};
}

// Run after requireLoopback, this leaves a numeric address, since "localhost" is the one name that
// check accepts.
std::string addressOf(const std::string& host) { return host == "localhost" ? "127.0.0.1" : host; }

// An inbound's "port": a number or its digits; none when it has no port.
std::optional<std::uint16_t> inboundPort(const Json& inbound) {
  const Json* port = json_read::find(inbound, "port");
  if (!port) return std::nullopt;
  std::uint16_t out = 0;
  if (port->is_number_integer()) {
    const auto value = port->get<std::int64_t>();
    if (value > 0 && value <= 65535) out = static_cast<std::uint16_t>(value);
  }
  // Zero stands for invalid, so a port of any other JSON type also ends in the throw below.
  if (port->is_string()) out = portOf(port->get<std::string>());
  if (out == 0) throw Error(fmt::format("inbound {} has no single valid port: {}", inbound.value("tag", "?"), port->dump()));
  return out;
}

void requireLoopback(const std::string& what, const std::string& host) {
  if (!isLoopbackHost(host)) {
    throw Error(fmt::format("{} listens beyond loopback: {}", what, host.empty() ? "(all addresses)" : host));
  }
}

}  // namespace

bool isLoopbackHost(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

Pinned apply(Json config, const Places& places) {
  if (!config.is_object()) throw Error("config is not an object");
  Pinned out;
  out.config = std::move(config);
  Json& c = out.config;
  if (!c.contains("log") || !c["log"].is_object()) c["log"] = Json::object();
  c["log"]["error"] = places.errorLog.string();
  c["log"]["access"] = "none";
  if (!c.contains("env") || !c["env"].is_object()) c["env"] = Json::object();
  // The caller's asset directory stays only if places allows it and it is a non-empty string.
  const Json* assets = json_read::find(c["env"], "xray.location.asset");
  const bool callersOwn = places.callersAssets && assets && assets->is_string() && !assets->get<std::string>().empty();
  if (!callersOwn) c["env"]["xray.location.asset"] = places.assetDir.string();

  std::vector<Listen> inboundPorts;
  if (c.contains("inbounds")) {
    Json& inbounds = c["inbounds"];
    if (!inbounds.is_array()) throw Error("config inbounds is not a list");
    for (auto it = inbounds.begin(); it != inbounds.end();) {
      const Json& inbound = *it;
      if (!inbound.is_object()) throw Error("config inbound is not an object");
      // Dropped before the listen and port checks, so a tun entry without either does not fail the
      // configuration.
      if (inbound.value("protocol", "") == "tun") {
        it = inbounds.erase(it);
        continue;
      }
      // A missing listen address means every address to the core.
      const Json* listen = json_read::find(inbound, "listen");
      const std::string host = listen && listen->is_string() ? listen->get<std::string>() : "";
      requireLoopback(fmt::format("inbound {}", inbound.value("tag", "?")), host);
      if (const auto port = inboundPort(inbound)) inboundPorts.push_back({addressOf(host), *port});
      ++it;
    }
  }

  const Json* api = json_read::find(c, "api");
  const Json* listen = api && api->is_object() ? json_read::find(*api, "listen") : nullptr;
  if (!listen || !listen->is_string()) throw Error("config has no api.listen");
  auto [host, port] = splitHostPort(listen->get<std::string>());
  requireLoopback("api", host);
  // The API's address comes first, ahead of the inbounds in their configured order.
  out.ports.push_back({addressOf(host), port});
  out.ports.insert(out.ports.end(), inboundPorts.begin(), inboundPorts.end());
  return out;
}

}  // namespace talpex::core_config_pins
