#pragma once

#include <string>
#include <vector>

// Where the demo puts the outside world, all of it on `lo` of its private
// network namespace: the build's edge addresses (where the fake backend
// listens), the reachability checks' addresses and the hosts that the build
// settings and the connectivity check name.
namespace talpex::demo::demo_addresses {

// A line of the demo's hosts file.
struct HostEntry {
  std::string address;
  std::string name;
};

// The loopback address of the connectivity check's host: loopback, so that
// the fake core's lines carry the check there.
inline constexpr const char* kCheckAddress = "127.0.0.2";

// The four CDN addresses, then the two relays'.
std::vector<std::string> edgeAddresses();
// The reachability checks': plain HTTP on port 80, then TLS on 443.
std::vector<std::string> httpCheckAddresses();
std::vector<std::string> tlsCheckAddresses();
// What `lo` carries beyond 127.0.0.0/8: the edge and check addresses, each once.
std::vector<std::string> loopbackAddresses();

// The connectivity check URL's host and path.
std::string checkHost();
std::string checkPath();
// Every build-setting host (the API, the relays, the signed list's hosts,
// the web site) and the check host at a demo address, each name once: each
// relay's name at its relay address, the others at the first CDN address,
// the check host at kCheckAddress.
std::vector<HostEntry> hostEntries();
// The hosts file: localhost, `hostname` (so that nothing asks the resolver
// for the machine's own name), then hostEntries().
std::string hostsFile(const std::string& hostname);
// The resolver file: 127.0.0.1, where nothing answers.
std::string resolverFile();

}  // namespace talpex::demo::demo_addresses
