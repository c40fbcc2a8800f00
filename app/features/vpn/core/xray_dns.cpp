/*
 * Assembles the resolver list of the core's configuration, going from rules for single hosts to
 * one resolver without domains that takes what is left. section appends the entries and lets
 * smartServers fill the middle when smart routing is on. The order matters, because the core falls
 * back through the servers in list order.
 */
#include "app/features/vpn/core/xray_dns.h"

namespace talpex::xray_dns {

namespace {

Json server(const std::string& address, std::optional<int> port, const std::vector<std::string>* domains,
            const char* tag = nullptr, std::optional<int> timeoutMs = std::nullopt) {
  Json s = Json::object();
  s["address"] = address;
  if (port) s["port"] = *port;
  // skipFallback keeps a resolver with a domain list from being tried for names its rules do not
  // match.
  if (domains) {
    s["domains"] = Json(*domains);
    s["skipFallback"] = true;
  }
  if (tag) s["tag"] = tag;
  if (timeoutMs) s["timeoutMs"] = *timeoutMs;
  return s;
}

// Both resolvers carry the same rules. The first gets one second, so that a silent one soon gives
// way to the second.
void domesticServers(Json& servers, const std::vector<std::string>& domains) {
  servers.push_back(server("223.5.5.5", 53, &domains, "dns-direct", 1000));
  servers.push_back(server("119.29.29.29", 53, &domains, "dns-direct"));
}

void smartServers(Json& servers, const XrayBuildPlan& plan) {
  const XrayConfigOptions& o = plan.options;
  if (!o.backendDirectDomains.empty()) servers.push_back(server("8.8.8.8", 53, &plan.backendRules, "dns-proxy"));
  domesticServers(servers, plan.vendorRules);
  if (o.eduViaSystemDns) servers.push_back(server("localhost", std::nullopt, &plan.eduRules));
  std::vector<std::string> domestic = XrayBuildPlan::smartCategories();
  domestic.insert(domestic.end(), plan.assetRules.begin(), plan.assetRules.end());
  domesticServers(servers, domestic);
  servers.push_back("fakedns");
}

}  // namespace

Json section(const XrayBuildPlan& plan) {
  Json servers = Json::array();
  if (plan.cdnHost) {
    // "full:" matches this exact host and not its subdomains.
    const std::vector<std::string> hostOnly = {"full:" + *plan.cdnHost};
    servers.push_back(server("localhost", std::nullopt, &hostOnly));
    for (const char* resolver : {"1.1.1.1", "223.5.5.5", "8.8.8.8", "119.29.29.29"}) {
      servers.push_back(server(resolver, 53, &hostOnly, "dns-direct", 2000));
    }
  }
  if (!plan.siteDomains.empty()) servers.push_back(server("localhost", std::nullopt, &plan.siteDomains));
  if (plan.options.smartRouting) smartServers(servers, plan);
  servers.push_back(server("8.8.8.8", 53, nullptr, "dns-proxy"));
  Json dns = Json::object();
  dns["queryStrategy"] = "UseIPv4";
  dns["disableFallbackIfMatch"] = true;
  dns["servers"] = std::move(servers);
  return dns;
}

}  // namespace talpex::xray_dns
