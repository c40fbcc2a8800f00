/*
 * Builds the proxy core's JSON configuration from one set of options. Nodes become tagged
 * outbounds first, because the probe inbounds, the balancer decision and the plan for DNS and
 * routing are all derived from those tags. topLevel then assembles the sections and moves the
 * prepared pieces out of the working Lines, which therefore serve one build only. Tags beginning
 * "p~" are direct lines, main or alternative, and those beginning "c~" are CDN lines.
 */
#include "app/features/vpn/core/xray_config_builder.h"

#include <algorithm>
#include <set>

#include "app/core/runtime/errors.h"
#include "app/features/vpn/core/config_generator.h"
#include "app/features/vpn/core/xray_dns.h"
#include "app/features/vpn/core/xray_routing.h"
#include "app/core/runtime/ip_literal.h"
#include "app/core/runtime/utf_text.h"

namespace talpex {

namespace {

Json strings(const std::vector<std::string>& list) {
  Json out = Json::array();
  // Reaches the underlying array so that it can be sized once; get_ref throws unless the value
  // already is an array.
  auto& items = out.get_ref<Json::array_t&>();
  items.reserve(list.size());
  for (const auto& s : list) items.emplace_back(s);
  return out;
}

bool presentNotEmpty(const std::optional<std::string>& v) { return v && !v->empty(); }

// Shared by "tun-in", "mixed-in" and "mixed-main".
Json sniffing() {
  Json s = Json::object();
  s["enabled"] = true;
  s["destOverride"] = strings({"http", "tls", "quic", "fakedns"});
  // The sniffed name serves routing only; the connection keeps its original destination.
  s["routeOnly"] = true;
  return s;
}

// Adds to the object passed in, so options set earlier, such as the domain strategy of a CDN line,
// are kept.
Json keepAlive(Json sockopt = Json::object()) {
  sockopt["tcpKeepAliveIdle"] = 45;
  sockopt["tcpKeepAliveInterval"] = 30;
  return sockopt;
}

Json vnext(const std::string& address, std::int64_t port, Json user) {
  Json server = Json::object();
  server["address"] = address;
  server["port"] = port;
  server["users"] = Json::array({std::move(user)});
  Json settings = Json::object();
  settings["vnext"] = Json::array({std::move(server)});
  return settings;
}

// VLESS line with Reality.
Json _reality(const VpnNode& n, const std::string& tag, const std::string& dial) {
  Json user = Json::object();
  user["id"] = n.vlessUuid;
  // An empty flow counts as missing and gets the default.
  user["flow"] = presentNotEmpty(n.flow) ? *n.flow : "xtls-rprx-vision";
  user["encryption"] = "none";

  Json reality = Json::object();
  // The fallback is the node's address and not the dialled one, so the IPv4 and IPv6 lines of a
  // node present the same name. Only an absent name falls back; an empty one is written as it is.
  reality["serverName"] = n.serverName ? *n.serverName : n.address;
  reality["fingerprint"] = presentNotEmpty(n.fingerprint) ? *n.fingerprint : "chrome";
  reality["publicKey"] = n.publicKey.value_or("");
  reality["shortId"] = n.shortId.value_or("");

  Json stream = Json::object();
  stream["network"] = "raw";
  stream["security"] = "reality";
  stream["realitySettings"] = std::move(reality);
  stream["sockopt"] = keepAlive();

  Json out = Json::object();
  out["tag"] = tag;
  out["protocol"] = "vless";
  out["settings"] = vnext(dial, n.port, std::move(user));
  out["streamSettings"] = std::move(stream);
  return out;
}

// As with Reality, the address to dial comes in separately from the node, so both address families
// share the remaining settings.
Json _hysteria2(const VpnNode& n, const std::string& tag, const std::string& dial) {
  Json settings = Json::object();
  settings["version"] = 2;
  settings["address"] = dial;
  settings["port"] = n.port;

  Json tls = Json::object();
  tls["serverName"] = n.serverName ? *n.serverName : n.address;
  tls["alpn"] = strings({"h3"});
  // For lines made by directLines this is not blank, because isBuildable has already turned away
  // Hysteria2 nodes without a pin.
  tls["pinnedPeerCertSha256"] = utf_text::trimUnicode(n.pinnedPeerCertSha256.value_or(""));

  Json hysteria = Json::object();
  hysteria["version"] = 2;
  hysteria["auth"] = n.hysteria2Password.value_or("");

  Json stream = Json::object();
  stream["network"] = "hysteria";
  stream["security"] = "tls";
  stream["tlsSettings"] = std::move(tls);
  stream["hysteriaSettings"] = std::move(hysteria);

  Json finalmask = Json::object();
  // Port hopping needs both ends of the range; 20000 and 30000 become "20000-30000".
  if (n.hysteria2HopStart && n.hysteria2HopEnd) {
    Json hopSettings = Json::object();
    hopSettings["mode"] = "intervalRemote,intervalLocal";
    hopSettings["interval"] = "30";
    hopSettings["remotePorts"] = std::to_string(*n.hysteria2HopStart) + "-" + std::to_string(*n.hysteria2HopEnd);
    Json hop = Json::object();
    hop["type"] = "udphop";
    hop["settings"] = std::move(hopSettings);
    finalmask["udp"] = Json::array({std::move(hop)});
  }
  // Both rates must be known; with only one of them the congestion settings are left out
  // altogether.
  if (n.hysteria2UpMbps && n.hysteria2DownMbps) {
    Json quic = Json::object();
    quic["congestion"] = "brutal";
    quic["brutalUp"] = std::to_string(*n.hysteria2UpMbps) + " mbps";
    quic["brutalDown"] = std::to_string(*n.hysteria2DownMbps) + " mbps";
    finalmask["quicParams"] = std::move(quic);
  }
  if (!finalmask.empty()) stream["finalmask"] = std::move(finalmask);

  Json out = Json::object();
  out["tag"] = tag;
  out["protocol"] = "hysteria";
  out["settings"] = std::move(settings);
  out["streamSettings"] = std::move(stream);
  return out;
}

// The line supplies the address to dial, the ALPN and the tag, while the node supplies the TLS
// name and HTTP host. A line through an edge address therefore still asks for the node's own host.
Json _cdnOutbound(const VpnNode& c, const XrayConfigBuilder::CdnLine& line) {
  const std::string host = utf_text::trimUnicode(c.address);
  Json user = Json::object();
  user["id"] = c.vlessUuid;
  user["encryption"] = "none";

  Json tls = Json::object();
  tls["serverName"] = c.serverName && !utf_text::isBlank(*c.serverName) ? utf_text::trimUnicode(*c.serverName) : host;
  tls["alpn"] = strings({line.alpn});
  // HTTP/3 runs over QUIC on UDP, so h3 lines carry neither this TLS fingerprint nor the TCP
  // keep-alive options below.
  if (line.alpn != "h3") tls["fingerprint"] = presentNotEmpty(c.fingerprint) ? *c.fingerprint : "chrome";

  static const std::set<std::string> kModes = {"auto", "packet-up", "stream-up", "stream-one"};
  const std::string mode = utf_text::asciiLower(utf_text::trimUnicode(c.xhttpMode.value_or("")));
  Json xhttp = Json::object();
  xhttp["host"] = c.xhttpHost && !utf_text::isBlank(*c.xhttpHost) ? utf_text::trimUnicode(*c.xhttpHost) : host;
  xhttp["path"] = utf_text::trimUnicode(c.xhttpPath.value_or(""));
  // A missing or unknown mode becomes "auto"; " Packet-Up " is accepted as "packet-up" because it
  // was trimmed and lower-cased first.
  xhttp["mode"] = kModes.count(mode) ? mode : "auto";

  Json stream = Json::object();
  stream["network"] = "xhttp";
  stream["security"] = "tls";
  stream["tlsSettings"] = std::move(tls);
  stream["xhttpSettings"] = std::move(xhttp);
  Json sockopt = Json::object();
  // Only a host name needs resolving, so an address literal gets no strategy.
  if (!ip_literal::isLiteral(line.address)) sockopt["domainStrategy"] = "UseIPv4";
  if (line.alpn != "h3") sockopt = keepAlive(std::move(sockopt));
  // An h3 line to an address literal has no socket options, and the key is then omitted.
  if (!sockopt.empty()) stream["sockopt"] = std::move(sockopt);

  Json out = Json::object();
  out["tag"] = line.tag;
  out["protocol"] = "vless";
  out["settings"] = vnext(line.address, c.port, std::move(user));
  out["streamSettings"] = std::move(stream);
  return out;
}

Json _mixed(const std::string& tag, std::int64_t port) {
  Json settings = Json::object();
  settings["udp"] = true;
  Json out = Json::object();
  out["tag"] = tag;
  // Bound to loopback, so that other machines cannot connect to this port.
  out["listen"] = "127.0.0.1";
  out["port"] = port;
  out["protocol"] = "mixed";
  out["settings"] = std::move(settings);
  out["sniffing"] = sniffing();
  return out;
}

Json _tunSettings() {
  Json t = Json::object();
  // XrayCdn::hasUsableIpv6In skips interfaces whose lower-cased name contains "talpex". A new
  // adapter name must keep that text, or the check there must change with it.
  t["name"] = "Talpex-Tun";
  t["desc"] = "Talpex";
  t["mtu"] = 1500;
  // A /30 network has two host addresses: the gateway takes the first and the DNS server below
  // takes the second.
  t["gateway"] = strings({"172.19.0.1/30"});
  t["dns"] = strings({"172.19.0.2"});
  t["autoSystemRoutingTable"] = strings({"0.0.0.0/0"});
  t["autoOutboundsInterface"] = "auto";
  t["autoSystemWfpBlockLeak"] = strings({"dns", "misconfigtun"});
  return t;
}

// Opens a password-protected loopback port for one line. The inbound tag is the line's tag with
// "probe~" in front, so "p~7@v4" gives "probe~p~7@v4".
Json probeInbound(const std::string& tag, std::int64_t port, const XrayConfigOptions& o) {
  Json account = Json::object();
  account["user"] = o.probeUser;
  account["pass"] = o.probePass;
  Json settings = Json::object();
  settings["auth"] = "password";
  settings["accounts"] = Json::array({std::move(account)});
  settings["udp"] = false;
  Json out = Json::object();
  out["tag"] = "probe~" + tag;
  out["listen"] = "127.0.0.1";
  out["port"] = port;
  out["protocol"] = "mixed";
  out["settings"] = std::move(settings);
  return out;
}

Json policy() {
  auto level = [](int connIdle) {
    Json l = Json::object();
    l["connIdle"] = connIdle;
    l["handshake"] = 8;
    l["uplinkOnly"] = 1;
    l["downlinkOnly"] = 1;
    return l;
  };
  Json levels = Json::object();
  levels["0"] = level(120);
  // Level 1 is the userLevel that the "dns-out" outbound names, so its connections close after 5
  // idle seconds, against 120 at level 0.
  levels["1"] = level(5);
  Json system = Json::object();
  system["statsInboundUplink"] = true;
  system["statsInboundDownlink"] = true;
  system["statsOutboundUplink"] = true;
  system["statsOutboundDownlink"] = true;
  Json out = Json::object();
  out["levels"] = std::move(levels);
  out["system"] = std::move(system);
  return out;
}

// The direct lines of a node list: all IPv4 lines, then all IPv6 lines.
struct LineSet {
  std::vector<std::string> v4;
  std::vector<std::string> v6;
  std::vector<Json> outbounds;
  std::vector<std::string> tags() const {
    std::vector<std::string> all = v4;
    all.insert(all.end(), v6.begin(), v6.end());
    return all;
  }
};

// Makes the outbounds in two passes so that IPv4 lines precede IPv6 lines and the tags stay in
// step with the outbounds. For nodes a and b, where only b has usable IPv6, the order is "p~a@v4",
// "p~b@v4", "p~b@v6".
LineSet directLines(const std::vector<VpnNode>& nodes) {
  LineSet set;
  // These pointers refer into the caller's vector, which must stay unchanged while the lines are
  // made.
  std::vector<const VpnNode*> buildable;
  for (const auto& n : nodes) {
    if (XrayConfigBuilder::isBuildable(n)) buildable.push_back(&n);
  }
  auto outbound = [](const VpnNode& n, const std::string& tag, const std::string& dial) {
    // isBuildable lets only two protocols through, so whatever is not VLESS here is Hysteria2.
    return n.protocol == "vless" ? _reality(n, tag, dial) : _hysteria2(n, tag, dial);
  };
  for (const VpnNode* n : buildable) {
    const std::string tag = "p~" + n->id + "@v4";
    set.v4.push_back(tag);
    set.outbounds.push_back(outbound(*n, tag, n->address));
  }
  for (const VpnNode* n : buildable) {
    if (const auto v6 = ConfigGenerator::usableAddressV6(*n)) {
      const std::string tag = "p~" + n->id + "@v6";
      set.v6.push_back(tag);
      set.outbounds.push_back(outbound(*n, tag, *v6));
    }
  }
  return set;
}

// The outbounds every configuration ends with.
void fixedOutbounds(Json& outbounds) {
  Json sockopt = Json::object();
  sockopt["domainStrategy"] = "UseIPv4";
  Json stream = Json::object();
  stream["sockopt"] = std::move(sockopt);
  Json d = Json::object();
  d["tag"] = "direct";
  d["protocol"] = "freedom";
  d["streamSettings"] = std::move(stream);
  outbounds.push_back(std::move(d));
  Json b = Json::object();
  b["tag"] = "block";
  b["protocol"] = "blackhole";
  outbounds.push_back(std::move(b));
  Json settings = Json::object();
  settings["userLevel"] = 1;
  Json dnsOut = Json::object();
  dnsOut["tag"] = "dns-out";
  dnsOut["protocol"] = "dns";
  dnsOut["settings"] = std::move(settings);
  outbounds.push_back(std::move(dnsOut));
}

Json apiSection(const XrayConfigOptions& o, bool hasBalancer) {
  Json api = Json::object();
  api["tag"] = "api";
  api["listen"] = "127.0.0.1:" + std::to_string(o.apiPort);
  std::vector<std::string> services = {"RoutingService", "StatsService"};
  // Offered under the same flag that adds the "observatory" section in topLevel, so the two must
  // change together.
  if (hasBalancer) services.push_back("ObservatoryService");
  api["services"] = strings(services);
  return api;
}

Json observatorySection(const XrayBuildPlan& plan) {
  Json obs = Json::object();
  // Xray matches these entries as tag prefixes. Without alternative lines "p~" covers every main
  // line; with them it would also match the alternatives, so the main tags are listed one by one.
  // CDN tags start with "c~" and are selected in neither case.
  obs["subjectSelector"] = plan.altTags.empty() ? strings({"p~"}) : strings(plan.mainTags);
  obs["probeURL"] = plan.options.connectivityCheckUrl;
  obs["probeInterval"] = "2m";
  obs["enableConcurrency"] = true;
  return obs;
}

Json inboundsSection(const XrayConfigOptions& o, std::vector<Json> probeInbounds) {
  Json inbounds = Json::array();
  Json tun = Json::object();
  tun["tag"] = "tun-in";
  tun["protocol"] = "tun";
  tun["settings"] = _tunSettings();
  tun["sniffing"] = sniffing();
  inbounds.push_back(std::move(tun));
  // This inbound exists only when its port is set, unlike "mixed-main", which is added in every
  // build.
  if (o.mixedPort) inbounds.push_back(_mixed("mixed-in", *o.mixedPort));
  inbounds.push_back(_mixed("mixed-main", o.mainMixedPort));
  for (auto& p : probeInbounds) inbounds.push_back(std::move(p));
  return inbounds;
}

// The lines of one build, in outbound order: main, alternative, CDN.
struct Lines {
  LineSet main;
  LineSet alt;
  std::vector<Json> cdnOutbounds;
  std::vector<Json> probeInbounds;
};

Json outboundsSection(Lines& lines) {
  Json outbounds = Json::array();
  // The same order as the tag lists in the result: main, alternative, then CDN.
  for (LineSet* set : {&lines.main, &lines.alt}) {
    for (auto& ob : set->outbounds) outbounds.push_back(std::move(ob));
  }
  for (auto& ob : lines.cdnOutbounds) outbounds.push_back(std::move(ob));
  // Xray sends traffic that no rule matches to the first outbound, so the fixed ones go last and a
  // main line stays first.
  fixedOutbounds(outbounds);
  return outbounds;
}

// The top level, in its fixed key order.
Json topLevel(const XrayBuildPlan& plan, Lines& lines) {
  const XrayConfigOptions& o = plan.options;
  Json config = Json::object();
  Json env = Json::object();
  env["xray.location.asset"] = o.assetDir;
  config["env"] = std::move(env);
  Json log = Json::object();
  log["logLevel"] = "warning";
  log["access"] = "none";
  log["error"] = o.errorLogPath;
  config["log"] = std::move(log);
  config["api"] = apiSection(o, plan.hasBalancer);
  config["stats"] = Json::object();
  config["policy"] = policy();
  if (plan.hasBalancer) config["observatory"] = observatorySection(plan);
  if (o.smartRouting) {
    Json pool = Json::object();
    // The /15 range holds 131072 addresses, well above the pool size of 4096; Xray refuses a pool
    // larger than its range.
    pool["ipPool"] = "198.18.0.0/15";
    pool["poolSize"] = 4096;
    config["fakeDns"] = Json::array({std::move(pool)});
  }
  config["dns"] = xray_dns::section(plan);
  config["inbounds"] = inboundsSection(o, std::move(lines.probeInbounds));
  config["outbounds"] = outboundsSection(lines);
  config["routing"] = xray_routing::section(plan);
  return config;
}

}  // namespace

// A VLESS node passes on its protocol alone. Hysteria2 also needs a certificate pin that is not
// blank, since its line writes that pin into the TLS settings.
bool XrayConfigBuilder::isBuildable(const VpnNode& node) {
  if (node.protocol == "vless") return true;
  return node.protocol == "hysteria2" && node.pinnedPeerCertSha256 && !utf_text::isBlank(*node.pinnedPeerCertSha256);
}

bool XrayConfigBuilder::isCdnNode(const VpnNode& node) {
  return node.protocol == "xhttp" && node.id.starts_with("cdn-");
}

// A missing or empty list means both protocols, h3 first. A list that names neither gives an empty
// result, which makes the node unbuildable; {" H2 ", "http/1.1", "h2"} gives just "h2".
std::vector<std::string> XrayConfigBuilder::cdnAlpns(const VpnNode& node) {
  if (!node.xhttpAlpn || node.xhttpAlpn->empty()) return {"h3", "h2"};
  std::vector<std::string> out;
  for (const auto& raw : *node.xhttpAlpn) {
    const std::string a = utf_text::asciiLower(utf_text::trimUnicode(raw));
    if ((a == "h3" || a == "h2") && std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
  }
  return out;
}

bool XrayConfigBuilder::isCdnBuildable(const VpnNode& node) {
  // The path must be present and not blank because, unlike the HTTP host and the TLS name, it has
  // no fallback. Its presence is tested before it is dereferenced.
  return isCdnNode(node) && !utf_text::isBlank(node.vlessUuid) && !utf_text::isBlank(node.address) && node.xhttpPath &&
         !utf_text::isBlank(*node.xhttpPath) && !cdnAlpns(node).empty();
}

std::string XrayConfigBuilder::cdnPhysicalId(const VpnNode& cdnNode) {
  // The 4 is the length of "cdn-"; an id without that prefix is returned whole.
  return cdnNode.id.starts_with("cdn-") ? cdnNode.id.substr(4) : cdnNode.id;
}

// Lists the host's lines first, then those of up to two edge addresses, each once per ALPN. Two
// ALPNs and two edges give 2 + 4 = 6 lines. For id "cdn-7" the host line over h3 is "c~7@h3", and
// an edge line adds "@" and its address, which keeps the tags distinct.
std::vector<XrayConfigBuilder::CdnLine> XrayConfigBuilder::cdnLines(const VpnNode& cdnNode,
                                                                    const std::vector<std::string>& edgeIps) {
  const std::string pid = cdnPhysicalId(cdnNode);
  const std::vector<std::string> alpns = cdnAlpns(cdnNode);
  const std::string host = utf_text::trimUnicode(cdnNode.address);
  std::vector<CdnLine> lines;
  for (const auto& a : alpns) lines.push_back({host, a, "c~" + pid + "@" + a});
  std::vector<std::string> taken;
  for (const auto& raw : edgeIps) {
    // The limit counts accepted addresses, so invalid and repeated entries do not use up a place.
    if (taken.size() == 2) break;
    const std::string e = utf_text::trimUnicode(raw);
    if (!ip_literal::isLiteral(e) || std::find(taken.begin(), taken.end(), e) != taken.end()) continue;
    taken.push_back(e);
  }
  for (const auto& e : taken) {
    for (const auto& a : alpns) lines.push_back({e, a, "c~" + pid + "@" + a + "@" + e});
  }
  return lines;
}

std::vector<std::string> XrayConfigBuilder::_suffixRules(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& raw : list) {
    std::string d = utf_text::asciiLower(utf_text::trimUnicode(raw));
    // An entry made only of dots is erased completely and then dropped as empty; " .Example.COM"
    // ends as "domain:example.com".
    d.erase(0, d.find_first_not_of('.') == std::string::npos ? d.size() : d.find_first_not_of('.'));
    // Repeats are judged after clean-up, so ".a.com" and "A.com" make one rule, at the place of
    // the first.
    if (d.empty() || !seen.insert(d).second) continue;
    out.push_back("domain:" + d);
  }
  return out;
}

std::vector<std::string> XrayConfigBuilder::_processNames(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& raw : list) {
    std::string name = raw;
    // The comparison is case-sensitive and the rest of the name is kept as given; "a.exe" and "a"
    // collapse into one entry.
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
    if (name.empty() || !seen.insert(name).second) continue;
    out.push_back(name);
  }
  return out;
}

XrayBuildResult XrayConfigBuilder::build(const XrayConfigOptions& o) {
  // Main lines first: without one there is nothing to build.
  Lines lines;
  lines.main = directLines(o.nodes);
  XrayBuildResult result;
  result.mainTags = lines.main.tags();
  // Thrown before alternative or CDN lines are looked at, since those cannot stand in for a main
  // line.
  if (result.mainTags.empty()) throw StateError(noBuildableOutbound);

  // Alternative nodes count only when the options are locked; otherwise the alternative set stays
  // empty.
  if (o.locked) lines.alt = directLines(o.altNodes);
  result.altTags = lines.alt.tags();

  const bool cdnBuildable = o.cdnNode && isCdnBuildable(*o.cdnNode);
  if (cdnBuildable) {
    for (const auto& line : cdnLines(*o.cdnNode, o.edgeIps)) {
      result.cdnTags.push_back(line.tag);
      lines.cdnOutbounds.push_back(_cdnOutbound(*o.cdnNode, line));
    }
  }

  // One counter runs across all three lists, so no two lines share a port. With base 30000, two
  // main lines, one alternative and one CDN line get 30000 to 30003 in that order.
  std::int64_t index = 0;
  for (const auto* tags : {&result.mainTags, &result.altTags, &result.cdnTags}) {
    for (const auto& tag : *tags) {
      const std::int64_t port = o.probeBasePort + index++;
      result.probePorts.emplace_back(tag, port);
      lines.probeInbounds.push_back(probeInbound(tag, port, o));
    }
  }

  // The plan takes copies of the tag lists, so the outbounds and probe inbounds are still in place
  // for topLevel, which moves them out. The result's tags and ports must be filled in before this
  // point.
  const XrayBuildPlan plan = _plan(o, lines.main.v4, lines.main.v6, result, cdnBuildable);
  result.config = topLevel(plan, lines);
  return result;
}

XrayBuildPlan XrayConfigBuilder::_plan(const XrayConfigOptions& o, std::vector<std::string> mainV4,
                                       std::vector<std::string> mainV6, const XrayBuildResult& result,
                                       bool cdnBuildable) {
  // The plan keeps a reference to the options, not a copy, so it must not outlive them.
  XrayBuildPlan plan{o};
  plan.mainV4 = std::move(mainV4);
  plan.mainV6 = std::move(mainV6);
  plan.mainTags = result.mainTags;
  plan.altTags = result.altTags;
  plan.probePorts = result.probePorts;
  // A single main line needs no balancer only if there are no CDN and no alternative lines. One
  // node with both IPv4 and IPv6 already makes two main tags and turns it on.
  plan.hasBalancer = result.mainTags.size() > 1 || !result.cdnTags.empty() || !result.altTags.empty();
  if (cdnBuildable) {
    const std::string h = utf_text::trimUnicode(o.cdnNode->address);
    if (!ip_literal::isLiteral(h)) plan.cdnHost = utf_text::asciiLower(h);
  }
  plan.siteDomains = _suffixRules(o.bypass.suffixes);
  // Exact names are added as given, without the trimming, lower-casing or removal of repeats that
  // suffixes get. A "full:" rule matches that name alone, while "domain:" covers subdomains too.
  for (const auto& e : o.bypass.exacts) plan.siteDomains.push_back("full:" + e);
  plan.backendRules = _suffixRules(o.backendDirectDomains);
  plan.vendorRules = _suffixRules(o.vendorSuffixes);
  plan.assetRules = _suffixRules(o.domainSuffixes);
  plan.eduRules = _suffixRules(o.eduSuffixes);
  plan.proxyRules = _suffixRules(o.proxyDomains);
  std::vector<std::string> both = o.ownProcessNames;
  both.insert(both.end(), o.directProcessNames.begin(), o.directProcessNames.end());
  // Repeats are dropped across the joined list, with own names first. The direct list is processed
  // separately below, so a name found in both lists still appears in each result.
  plan.tunProcesses = _processNames(both);
  plan.directProcesses = _processNames(o.directProcessNames);
  return plan;
}

}  // namespace talpex
