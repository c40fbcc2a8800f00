/*
 * Reads edge channels from JSON, writes them back and builds the two built-in CDN channels.
 * Parsing is strict about what a dial needs (id, type, SNI, transport, addresses) and lenient
 * about the priority, which falls back to a default. One bad entry costs only itself, not the
 * whole list. Lists come out sorted with the lowest priority number first.
 */
#include "app/core/api/edge/edge_channel.h"

#include <algorithm>

#include "app/core/api/edge/edge_address.h"
#include "app/core/api/edge/edge_json.h"
#include "app/core/runtime/errors.h"

namespace talpex {

namespace {

std::int64_t readPriority(const Json& obj) {
  auto it = obj.find("priority");
  if (it == obj.end() || !it->is_number()) return EdgeChannel::defaultPriority;
  // A whole number is taken as it is; other floats are cut toward zero, so 7.9 gives 7. A missing
  // or non-numeric priority gives the default.
  if (auto whole = edge_json::integer(obj, "priority")) return *whole;
  if (!it->is_number_float()) return EdgeChannel::defaultPriority;
  try {
    return json_number::truncateToInt64(it->get<double>());
  } catch (const Error&) {
    return EdgeChannel::defaultPriority;  // NaN or beyond the integer range
  }
}

std::vector<std::string> validIps(const std::vector<std::string>& ips) {
  std::vector<std::string> out;
  for (const auto& ip : ips) {
    if (edge_address::isIpLiteral(ip)) out.push_back(ip);
  }
  return out;
}

}  // namespace

std::optional<EdgeChannel> EdgeChannel::fromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto id = edge_json::nonEmptyText(value, "id");
  auto type = edge_json::nonEmptyText(value, "type");
  auto sni = edge_json::nonEmptyText(value, "sni");
  if (!id || !type || !sni) return std::nullopt;
  auto transport = edge_json::text(value, "transport").value_or("");
  if (transport != "tls" && transport != "reality") return std::nullopt;

  std::vector<std::string> ips;
  bool ipsEmptyList = false;
  auto ipsIt = value.find("ips");
  if (ipsIt != value.end() && ipsIt->is_array()) {
    ipsEmptyList = ipsIt->empty();
    // Entries that are not address literals are skipped one by one, and the order of the rest is
    // kept as the dial order.
    for (const auto& entry : *ipsIt) {
      if (entry.is_string() && edge_address::isIpLiteral(entry.get<std::string>())) {
        ips.push_back(entry.get<std::string>());
      }
    }
  }
  // Only an explicitly empty list makes a system-resolver CDN channel; a list
  // whose entries were all dropped is a broken channel, not a resolver one.
  if (ips.empty() && !(*type == "cdn" && transport == "tls" && ipsEmptyList)) return std::nullopt;

  std::optional<EdgeRealityConfig> reality;
  // A "reality" object beside transport "tls" is ignored, which keeps the field set only for the
  // transport that uses it.
  if (transport == "reality") {
    auto realityIt = value.find("reality");
    if (realityIt == value.end()) return std::nullopt;
    reality = EdgeRealityConfig::fromJson(*realityIt);
    if (!reality) return std::nullopt;
  }

  EdgeChannel channel;
  channel.id = *id;
  channel.type = *type;
  channel.domain = edge_json::nonEmptyText(value, "domain");
  channel.sni = *sni;
  channel.ips = std::move(ips);
  channel.front = edge_json::nonEmptyText(value, "front");
  channel.transport = transport;
  channel.priority = readPriority(value);
  channel.reality = std::move(reality);
  return channel;
}

std::vector<EdgeChannel> EdgeChannel::parseList(const Json& value) {
  std::vector<EdgeChannel> out;
  if (!value.is_array()) return out;
  for (const auto& entry : value) {
    if (auto channel = fromJson(entry)) out.push_back(std::move(*channel));
  }
  // Stable, so channels of equal priority keep the order of the list: priorities 10(a), 5(b),
  // 10(c) give b, a, c.
  std::stable_sort(out.begin(), out.end(),
                   [](const EdgeChannel& a, const EdgeChannel& b) { return a.priority < b.priority; });
  return out;
}

Json EdgeChannel::toJson() const {
  Json out = Json::object();
  out["id"] = id;
  out["type"] = type;
  if (domain) out["domain"] = *domain;
  out["sni"] = sni;
  out["ips"] = ips;
  if (front) out["front"] = *front;
  out["transport"] = transport;
  out["priority"] = priority;
  if (reality) out["reality"] = reality->toJson();
  return out;
}

// The empty address list together with "tls" is what makes usesSystemDns() true. Priority 5 sorts
// it ahead of cfPrimary() with 10. The values are positional, so they must follow the field order
// of the struct.
EdgeChannel EdgeChannel::cfAnycast(const std::string& apiHost) {
  return EdgeChannel{"cf-anycast", "cdn", apiHost, apiHost, {}, "cloudflare", "tls", 5, std::nullopt};
}

std::optional<EdgeChannel> EdgeChannel::cfPrimary(const std::string& apiHost,
                                                  const std::vector<std::string>& ips) {
  auto valid = validIps(ips);
  // With an empty list this would turn into a second system-resolver channel instead of one that
  // dials fixed addresses.
  if (valid.empty()) return std::nullopt;
  return EdgeChannel{"cf-primary", "cdn", apiHost, apiHost, std::move(valid), "cloudflare", "tls", 10,
                     std::nullopt};
}

}  // namespace talpex
