/*
 * Turns a JSON configuration into the Config that the rest of the program reads. parseConfig
 * handles the API address, the inbounds and the outbound tags before routing, because routing may
 * fall back on the first outbound already collected. Absent sections leave the defaults of Config
 * in place. Errors leave as exceptions, so a caller gets a whole Config or none.
 */
#include "fake_core_config.h"

#include <stdexcept>

namespace fake_core {
namespace {

// A missing key, a non-object and a non-string value all read as an empty string, so callers test
// for emptiness instead of type errors.
std::string text(const nlohmann::json& j, const char* key) {
  if (!j.is_object() || !j.contains(key) || !j[key].is_string()) return "";
  return j[key].get<std::string>();
}

void parseApi(const nlohmann::json& api, Config& c) {
  const std::string listen = text(api, "listen");
  const auto colon = listen.rfind(':');
  if (colon == std::string::npos) throw std::runtime_error("api.listen must be host:port");
  c.apiHost = listen.substr(0, colon);
  c.apiPort = static_cast<std::uint16_t>(std::stoi(listen.substr(colon + 1)));
  if (api.contains("services") && api["services"].is_array()) {
    for (const auto& s : api["services"]) {
      if (s.is_string()) c.services.insert(s.get<std::string>());
    }
  }
}

void parseInbounds(const nlohmann::json& list, Config& c) {
  std::set<std::string> seen;
  for (const auto& in : list) {
    const std::string tag = text(in, "tag");
    // A missing tag reads as empty, so two untagged inbounds also count as duplicates.
    if (!seen.insert(tag).second) throw std::runtime_error("duplicate inbound tag \"" + tag + "\"");
    c.inboundTags.push_back(tag);
    // The tag is already recorded at this point, so an inbound skipped here still gets its
    // counters but no listener.
    if (text(in, "protocol") != "mixed" || !in.contains("port")) continue;
    Inbound inbound;
    inbound.tag = tag;
    if (const auto l = text(in, "listen"); !l.empty()) inbound.listen = l;
    inbound.port = in["port"].get<std::uint16_t>();
    const auto& settings = in.value("settings", nlohmann::json::object());
    if (text(settings, "auth") == "password" && settings.contains("accounts")) {
      for (const auto& a : settings["accounts"]) inbound.accounts.emplace_back(text(a, "user"), text(a, "pass"));
    }
    c.inbounds.push_back(std::move(inbound));
  }
}

void parseRouting(const nlohmann::json& routing, Config& c) {
  if (routing.contains("balancers") && routing["balancers"].is_array() && !routing["balancers"].empty()) {
    const auto& b = routing["balancers"][0];
    Balancer balancer{text(b, "tag"), {}, text(b, "fallbackTag")};
    for (const auto& s : b.value("selector", nlohmann::json::array())) balancer.selector.push_back(s.get<std::string>());
    c.balancer = balancer;
  }
  if (routing.contains("rules") && routing["rules"].is_array()) {
    for (const auto& rule : routing["rules"]) {
      // Only rules with a "network" key count, and each one overwrites the one before, so the last
      // wins.
      if (!rule.contains("network")) continue;
      c.mainIsBalancer = rule.contains("balancerTag");
      c.mainOutbound = c.mainIsBalancer ? text(rule, "balancerTag") : text(rule, "outboundTag");
    }
  }
  // Needs c.outbounds to be filled already.
  if (c.mainOutbound.empty() && !c.outbounds.empty()) c.mainOutbound = c.outbounds.front();
}

}  // namespace

Config parseConfig(const nlohmann::json& json) {
  Config c;
  if (json.contains("api")) parseApi(json["api"], c);
  if (json.contains("inbounds")) parseInbounds(json["inbounds"], c);
  std::set<std::string> seen;
  for (const auto& out : json.value("outbounds", nlohmann::json::array())) {
    const std::string tag = text(out, "tag");
    if (!seen.insert(tag).second) throw std::runtime_error("duplicate outbound tag \"" + tag + "\"");
    c.outbounds.push_back(tag);
  }
  parseRouting(json.value("routing", nlohmann::json::object()), c);
  return c;
}

}  // namespace fake_core
