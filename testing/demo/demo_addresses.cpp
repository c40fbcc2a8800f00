/*
 * Derives the demo's addresses, host names and /etc file texts from the build settings and the
 * reachability defaults. The address lists feed loopbackAddresses(), which merges them, while
 * hostEntries() pairs names with addresses and hostsFile() renders the pairs as text. Everything
 * is computed anew on each call and no state is kept.
 */
#include "testing/demo/demo_addresses.h"

#include <algorithm>

#include "app/core/api/http/http_request.h"
#include "app/features/vpn/health/net_reachability.h"
#include "build_settings.h"

namespace talpex::demo::demo_addresses {
namespace {

namespace bs = build_settings;

// Keeps the order of first appearance.
void addOnce(std::vector<std::string>& list, const std::string& address) {
  if (address.rfind("127.", 0) == 0) return;  // lo has 127.0.0.0/8 already
  if (std::find(list.begin(), list.end(), address) == list.end()) list.push_back(address);
}

}  // namespace

std::vector<std::string> edgeAddresses() {
  // The CDN addresses come first, ahead of the relays; loopbackAddresses() keeps this order.
  std::vector<std::string> out(std::begin(bs::bootstrapCdnIps), std::end(bs::bootstrapCdnIps));
  out.emplace_back(bs::jumpRelayIp1);
  out.emplace_back(bs::jumpRelayIp2);
  return out;
}

std::vector<std::string> httpCheckAddresses() { return NetReachability::defaults().firstWave; }

std::vector<std::string> tlsCheckAddresses() { return NetReachability::defaults().secondWave; }

std::vector<std::string> loopbackAddresses() {
  std::vector<std::string> out;
  for (const auto& list : {edgeAddresses(), httpCheckAddresses(), tlsCheckAddresses()}) {
    for (const auto& address : list) addOnce(out, address);
  }
  return out;
}

std::string checkHost() { return http_request::parseUrl(bs::connectivityCheckUrl).origin.host; }

std::string checkPath() {
  const std::string target = http_request::parseUrl(bs::connectivityCheckUrl).pathAndQuery;
  // Routes are matched without a query: "/a?b=1" gives "/a". With no "?", find returns npos and
  // substr keeps the whole target.
  return target.substr(0, target.find('?'));
}

std::vector<HostEntry> hostEntries() {
  // One address can stand for many hosts, since the name in the request tells them apart.
  const std::string front = bs::bootstrapCdnIps[0];
  const std::vector<HostEntry> all{{front, bs::apiHost},
                                   {bs::jumpRelayIp1, bs::edgeFrontHost1},
                                   {bs::jumpRelayIp2, bs::edgeFrontHost2},
                                   {front, bs::oobMirrorHost1},
                                   {front, bs::oobMirrorHost2},
                                   {front, bs::oobRawFileHost},
                                   {front, http_request::parseUrl(bs::siteUrl).origin.host},
                                   {kCheckAddress, checkHost()}};
  // A build may give two settings one host: the first entry keeps it.
  std::vector<HostEntry> out;
  for (const auto& entry : all) {
    // Names are compared, not addresses, so several names may share the front address. If the site
    // used the API's host name, only the API entry would remain; the check host is last and yields
    // to all the others.
    const bool known = std::any_of(out.begin(), out.end(), [&](const HostEntry& e) { return e.name == entry.name; });
    if (!known) out.push_back(entry);
  }
  return out;
}

std::string hostsFile(const std::string& hostname) {
  std::string text = "127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n";
  // An empty hostname, as when the lookup failed, leaves the line out instead of writing an
  // address without a name.
  if (!hostname.empty()) text += "127.0.1.1\t" + hostname + "\n";
  for (const auto& entry : hostEntries()) text += entry.address + "\t" + entry.name + "\n";
  return text;
}

// Names therefore have to come from the hosts file.
std::string resolverFile() { return "nameserver 127.0.0.1\n"; }

}  // namespace talpex::demo::demo_addresses
