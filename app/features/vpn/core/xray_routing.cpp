/*
 * Builds the core's routing section from a finished build plan. Rules are tried from the top, so
 * their order is part of their meaning: probe rules come first, then the rows of the table whose
 * condition holds, ending with a catch-all for TCP and UDP. Each row supplies only what it
 * matches; aim adds the destination afterwards, which is either a fixed outbound or the user's
 * lines. Whether those lines are reached through a balancer or directly depends on one flag of the
 * plan, read both here and where the balancer is written.
 */
#include "app/features/vpn/core/xray_routing.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace talpex::xray_routing {

namespace {

// Where a rule sends what it matches.
enum class Target { direct, balanced, block, dnsOut };

// One routing rule: when it is written (null: always), what it matches,
// and where that goes.
struct RuleRow {
  bool (*when)(const XrayBuildPlan&);
  Json (*match)(const XrayBuildPlan&);
  Target target;
};

Json fields(std::initializer_list<std::pair<const char*, Json>> items) {
  Json r = Json::object();
  for (const auto& [key, value] : items) r[key] = value;
  return r;
}

Json list(std::initializer_list<const char*> items) {
  Json out = Json::array();
  for (const char* item : items) out.push_back(item);
  return out;
}

bool smart(const XrayBuildPlan& p) { return p.options.smartRouting; }

// Port ranges arrive with a colon and are written with a dash: "6881:6889" becomes "6881-6889". A
// list of single ports passes unchanged.
Json torrentPorts(const XrayBuildPlan& p) {
  std::string ports = p.options.torrentPorts;
  std::replace(ports.begin(), ports.end(), ':', '-');
  return fields({{"port", ports}});
}

Json mixedProcesses(const XrayBuildPlan& p) {
  Json inbounds = Json::array();
  // The tag is listed only when the plan has a mixed port, while "mixed-main" is always there, so
  // the inbound list is never empty.
  if (p.options.mixedPort) inbounds.push_back("mixed-in");
  inbounds.push_back("mixed-main");
  return fields({{"inboundTag", inbounds}, {"process", Json(p.directProcesses)}});
}

// clang-format off
const RuleRow kRules[] = {
  {nullptr, [](const XrayBuildPlan&) { return fields({{"inboundTag", list({"dns-direct"})}}); }, Target::direct},
  {nullptr, [](const XrayBuildPlan&) { return fields({{"inboundTag", list({"dns-proxy"})}}); }, Target::balanced},
  {nullptr, [](const XrayBuildPlan&) { return fields({{"inboundTag", list({"tun-in"})}, {"ip", list({"2000::/3"})}}); },
   Target::block},
  {nullptr, [](const XrayBuildPlan&) { return fields({{"port", "53"}}); }, Target::dnsOut},
  {nullptr, [](const XrayBuildPlan&) { return fields({{"ip", list({"geoip:private"})}}); }, Target::direct},
  {[](const XrayBuildPlan& p) { return !p.options.ownProcessNames.empty() || !p.options.directProcessNames.empty(); },
   [](const XrayBuildPlan& p) { return fields({{"inboundTag", list({"tun-in"})}, {"process", Json(p.tunProcesses)}}); },
   Target::direct},
  {[](const XrayBuildPlan& p) { return !p.options.bypass.suffixes.empty() || !p.options.bypass.exacts.empty(); },
   [](const XrayBuildPlan& p) { return fields({{"domain", Json(p.siteDomains)}}); }, Target::direct},
  {[](const XrayBuildPlan& p) { return !p.options.bypass.ipCidrs.empty(); },
   [](const XrayBuildPlan& p) { return fields({{"ip", Json(p.options.bypass.ipCidrs)}}); }, Target::direct},
  {[](const XrayBuildPlan& p) { return !p.options.directProcessNames.empty(); }, mixedProcesses, Target::direct},
  {nullptr, torrentPorts, Target::direct},
  // Smart routing: fake-DNS answers, backend and vendor names, proxied names, domestic names and addresses.
  {smart, [](const XrayBuildPlan&) { return fields({{"ip", list({"198.18.0.0/15"})}}); }, Target::balanced},
  {[](const XrayBuildPlan& p) { return smart(p) && !p.options.backendDirectDomains.empty(); },
   [](const XrayBuildPlan& p) { return fields({{"domain", Json(p.backendRules)}}); }, Target::direct},
  {smart, [](const XrayBuildPlan& p) { return fields({{"domain", Json(p.vendorRules)}}); }, Target::direct},
  {smart, [](const XrayBuildPlan& p) { return fields({{"ip", Json(p.options.vendorCidrs)}}); }, Target::direct},
  {smart, [](const XrayBuildPlan& p) { return fields({{"domain", Json(p.proxyRules)}}); }, Target::balanced},
  {smart, [](const XrayBuildPlan&) { return fields({{"domain", Json(XrayBuildPlan::smartCategories())}}); },
   Target::direct},
  {smart, [](const XrayBuildPlan&) { return fields({{"ip", list({"geoip:cn"})}}); }, Target::direct},
  {[](const XrayBuildPlan& p) { return smart(p) && !p.options.domainSuffixes.empty(); },
   [](const XrayBuildPlan& p) { return fields({{"domain", Json(p.assetRules)}}); }, Target::direct},
  {smart, [](const XrayBuildPlan& p) { return fields({{"ip", Json(p.options.domesticDnsCidrs)}}); }, Target::direct},
  {nullptr, [](const XrayBuildPlan&) { return fields({{"network", "tcp,udp"}}); }, Target::balanced},
};
// clang-format on

void aim(Json& rule, Target target, const XrayBuildPlan& plan) {
  switch (target) {
    case Target::direct: rule["outboundTag"] = "direct"; break;
    case Target::block: rule["outboundTag"] = "block"; break;
    case Target::dnsOut: rule["outboundTag"] = "dns-out"; break;
    case Target::balanced:
      // Must follow the same flag as section, which writes the balancer "auto" only when
      // hasBalancer is set; a rule naming a balancer that is not written would have no
      // destination. Without a balancer the first main line is used, so mainTags must not be
      // empty.
      if (plan.hasBalancer) {
        rule["balancerTag"] = "auto";
      } else {
        rule["outboundTag"] = plan.mainTags.front();
      }
      break;
  }
}

Json balancer(const XrayBuildPlan& plan) {
  Json b = Json::object();
  b["tag"] = "auto";
  Json strategy = Json::object();
  strategy["type"] = "leastPing";
  // A locked plan with exactly one IPv4 and one IPv6 line makes the IPv4 line the sole candidate
  // and the IPv6 line the fallback. With both in the selector, leastPing could pick IPv6 merely
  // for being faster.
  if (plan.options.locked && plan.mainV4.size() == 1 && plan.mainV6.size() == 1) {
    b["selector"] = Json::array({plan.mainV4.front()});
    b["strategy"] = std::move(strategy);
    b["fallbackTag"] = plan.mainV6.front();
  } else {
    // Selectors match tags by prefix, so "p~" covers all tags that begin with it. When there are
    // alternative tags, the main tags are listed one by one instead, to name the candidates
    // explicitly.
    b["selector"] = plan.altTags.empty() ? list({"p~"}) : Json(plan.mainTags);
    b["strategy"] = std::move(strategy);
    // Prefers an IPv4 line. At least one of mainV4 and mainV6 must be filled, because front() on
    // an empty list is undefined.
    b["fallbackTag"] = plan.mainV4.empty() ? plan.mainV6.front() : plan.mainV4.front();
  }
  return b;
}

}  // namespace

Json rules(const XrayBuildPlan& plan) {
  Json out = Json::array();
  // These rules must precede the table. A probe to port 53 or to a private address would otherwise
  // match a general rule and leave by another outbound, so its time would say nothing about the
  // line. For a tag "a", traffic from inbound "probe~a" goes to outbound "a".
  for (const auto& [tag, port] : plan.probePorts) {
    out.push_back(fields({{"inboundTag", Json::array({"probe~" + tag})}, {"outboundTag", tag}}));
  }
  for (const RuleRow& row : kRules) {
    // A null condition means the row is always written, so it must be tested before the call.
    if (row.when != nullptr && !row.when(plan)) continue;
    Json rule = row.match(plan);
    aim(rule, row.target, plan);
    out.push_back(std::move(rule));
  }
  return out;
}

Json section(const XrayBuildPlan& plan) {
  Json routing = Json::object();
  // With this strategy names are not resolved for routing: a rule by address does not catch a
  // target given only as a domain name, which is why the table carries domain rules beside the
  // address rules.
  routing["domainStrategy"] = "AsIs";
  if (plan.hasBalancer) routing["balancers"] = Json::array({balancer(plan)});
  routing["rules"] = rules(plan);
  return routing;
}

}  // namespace talpex::xray_routing
