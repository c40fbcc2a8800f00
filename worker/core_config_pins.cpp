#include "worker/core_config_pins.h"

#include <arpa/inet.h>

#include <fmt/format.h>

#include "app/core/runtime/errors.h"

namespace talpex::core_config_pins {
namespace {

// "host:port" or "[v6]:port".
std::pair<std::string, std::uint16_t> splitHostPort(const std::string& listen) {
  auto colon = listen.rfind(':');
  if (colon == std::string::npos) throw Error(fmt::format("api.listen has no port: {}", listen));
  std::string host = listen.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::string portText = listen.substr(colon + 1);
  unsigned long port = 0;
  try {
    std::size_t used = 0;
    port = std::stoul(portText, &used);
    if (used != portText.size()) port = 0;
  } catch (...) {
    port = 0;
  }
  if (port == 0 || port > 65535) throw Error(fmt::format("api.listen has no valid port: {}", listen));
  return {host, static_cast<std::uint16_t>(port)};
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
  const Json* assets = json_read::find(c["env"], "xray.location.asset");
  const bool callersOwn = places.callersAssets && assets && assets->is_string() && !assets->get<std::string>().empty();
  if (!callersOwn) c["env"]["xray.location.asset"] = places.assetDir.string();

  if (c.contains("inbounds")) {
    Json& inbounds = c["inbounds"];
    if (!inbounds.is_array()) throw Error("config inbounds is not a list");
    for (auto it = inbounds.begin(); it != inbounds.end();) {
      const Json& inbound = *it;
      if (!inbound.is_object()) throw Error("config inbound is not an object");
      if (inbound.value("protocol", "") == "tun") {
        it = inbounds.erase(it);
        continue;
      }
      // A missing listen address means every address to the core.
      const Json* listen = json_read::find(inbound, "listen");
      requireLoopback(fmt::format("inbound {}", inbound.value("tag", "?")),
                      listen && listen->is_string() ? listen->get<std::string>() : "");
      ++it;
    }
  }

  const Json* api = json_read::find(c, "api");
  const Json* listen = api && api->is_object() ? json_read::find(*api, "listen") : nullptr;
  if (!listen || !listen->is_string()) throw Error("config has no api.listen");
  auto [host, port] = splitHostPort(listen->get<std::string>());
  requireLoopback("api", host);
  out.apiHost = host == "localhost" ? "127.0.0.1" : host;
  out.apiPort = port;
  return out;
}

}  // namespace talpex::core_config_pins
