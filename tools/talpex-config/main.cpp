// talpex-config [options.json]
//
// Reads one JSON object (from the named file, else from standard input)
// whose keys are fields of XrayConfigOptions, builds the proxy core's
// configuration and prints the build result as JSON. Keys left out take the
// values the proxy-core adapter gives them; nodes are in the backend's JSON
// form and "bypass" is the user's site-filter text. On failure the error
// text goes to standard error and the exit status is 1. To check the result
// with a core binary: talpex-config in.json | jq .config > c.json, then run
// the core's own test mode on c.json.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/json_read.h"
#include "app/features/vpn/core/config_generator.h"
#include "app/features/vpn/core/xray_cdn.h"
#include "app/features/vpn/core/xray_config_builder.h"
#include "app/features/vpn/core/xray_core.h"

using namespace talpex;

namespace {

// Fixed stand-ins for the per-process probe credentials (same lengths).
constexpr const char* kProbeUser = "0000000000000000";
constexpr const char* kProbePass = "00000000000000000000000000000000";

std::vector<VpnNode> readNodes(const Json& in, const char* key) {
  std::vector<VpnNode> out;
  if (const Json* list = json_read::optArray(in, key)) {
    for (const auto& n : *list) out.push_back(VpnNode::fromJson(n));
  }
  return out;
}

bool usableIpv6() {
  try {
    return XrayCdn::hasUsableIpv6In(XrayCdn::listIpv6Addresses());
  } catch (...) {
    return false;
  }
}

XrayConfigOptions readOptions(const Json& in) {
  static const std::set<std::string> kKeys = {
      "platform",       "nodes",          "locked",           "smartRouting",       "bypass",
      "assetDir",       "errorLogPath",   "apiPort",          "probeBasePort",      "probeUser",
      "probePass",      "domainSuffixes", "backendDirectDomains", "vendorSuffixes", "vendorCidrs",
      "proxyDomains",   "domesticDnsCidrs", "eduSuffixes",    "eduViaSystemDns",    "ownProcessNames",
      "directProcessNames", "torrentPorts", "mixedPort",      "mainMixedPort",      "cdnNode",
      "edgeIps",        "altNodes",       "connectivityCheckUrl"};
  if (!in.is_object()) throw TypeError("input: expected an object, got " + json_read::typeName(in));
  for (const auto& [key, value] : in.items()) {
    if (!kKeys.count(key)) throw FormatError("input: unknown key \"" + key + "\"");
  }
  namespace jr = json_read;
  // The adapter's fixed values (ports, log path, built-in lists) are the defaults.
  const XrayConfigOptions base = XrayCore::baseOptions();
  XrayConfigOptions o = base;
  if (const auto p = jr::optString(in, "platform"); p && *p != "windows") {
    throw FormatError("platform: unknown platform \"" + *p + "\"");
  }
  o.nodes = readNodes(in, "nodes");
  o.locked = jr::optBool(in, "locked").value_or(false);
  o.smartRouting = jr::optBool(in, "smartRouting").value_or(true);
  o.bypass = ConfigGenerator::parseBypassDomains(jr::optString(in, "bypass").value_or(""));
  o.assetDir = jr::optString(in, "assetDir").value_or("");
  o.errorLogPath = jr::optString(in, "errorLogPath").value_or(base.errorLogPath);
  o.apiPort = jr::optInt(in, "apiPort").value_or(o.apiPort);
  o.probeBasePort = jr::optInt(in, "probeBasePort").value_or(o.probeBasePort);
  o.probeUser = jr::optString(in, "probeUser").value_or(kProbeUser);
  o.probePass = jr::optString(in, "probePass").value_or(kProbePass);
  o.domainSuffixes = in.contains("domainSuffixes") ? jr::asStringList(in["domainSuffixes"], "domainSuffixes")
                                                   : ConfigGenerator::loadDomainSuffixesNow();
  o.backendDirectDomains = jr::optStringList(in, "backendDirectDomains").value_or(std::vector<std::string>{});
  o.vendorSuffixes = jr::optStringList(in, "vendorSuffixes").value_or(base.vendorSuffixes);
  o.vendorCidrs = jr::optStringList(in, "vendorCidrs").value_or(base.vendorCidrs);
  o.proxyDomains = jr::optStringList(in, "proxyDomains").value_or(base.proxyDomains);
  o.domesticDnsCidrs = jr::optStringList(in, "domesticDnsCidrs").value_or(base.domesticDnsCidrs);
  o.eduSuffixes = jr::optStringList(in, "eduSuffixes").value_or(base.eduSuffixes);
  // The adapter reads the smart-routing setting for this one too.
  o.eduViaSystemDns = jr::optBool(in, "eduViaSystemDns").value_or(o.smartRouting);
  o.ownProcessNames = jr::optStringList(in, "ownProcessNames").value_or(base.ownProcessNames);
  o.directProcessNames = jr::optStringList(in, "directProcessNames").value_or(base.directProcessNames);
  o.torrentPorts = jr::optString(in, "torrentPorts").value_or(base.torrentPorts);
  // null switches the second mixed inbound off.
  o.mixedPort = in.contains("mixedPort") ? jr::optInt(in, "mixedPort") : o.mixedPort;
  o.mainMixedPort = jr::optInt(in, "mainMixedPort").value_or(o.mainMixedPort);
  if (const Json* cdn = jr::optObject(in, "cdnNode")) o.cdnNode = VpnNode::fromJson(*cdn);
  if (const auto edge = jr::optStringList(in, "edgeIps")) {
    o.edgeIps = *edge;
  } else if (o.cdnNode) {
    o.edgeIps = XrayCdn::pickEdgeIps(o.cdnNode->edgeIps, usableIpv6(), XrayCdn::seed());
  }
  o.altNodes = readNodes(in, "altNodes");
  o.connectivityCheckUrl = jr::optString(in, "connectivityCheckUrl").value_or(o.connectivityCheckUrl);
  return o;
}

std::string readAll(std::istream& in) {
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help"))) {
    std::cerr << "usage: talpex-config [options.json]   (reads standard input without a file)\n";
    return argc > 2 ? 2 : 0;
  }
  try {
    std::string text;
    if (argc == 2 && std::string(argv[1]) != "-") {
      std::ifstream file(argv[1], std::ios::binary);
      if (!file) throw Error(std::string("cannot read ") + argv[1]);
      text = readAll(file);
    } else {
      text = readAll(std::cin);
    }
    const XrayBuildResult result = XrayConfigBuilder::build(readOptions(json_read::parse(text)));
    std::cout << result.toJson().dump(2) << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << errors::describe(e) << "\n";
    return 1;
  }
}
