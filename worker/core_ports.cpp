/*
 * Compares listening sockets with the ports a core should hold. The inodes before() collects ahead
 * of a launch are handed to each later look() and others(), which count a listener as the core's
 * only if it has the core's uid and an inode outside that set. No state is kept between calls.
 */
#include "worker/core_ports.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/core/ipc/worker_contract.h"
#include "app/core/runtime/errors.h"

namespace talpex::core_ports {
namespace {

using tcp_listeners::Listener;

bool at(const Listener& l, const Port& p) { return l.port == p.port && tcp_listeners::same(l.address, p.address); }
bool takes(const Listener& l, const Port& p) { return l.port == p.port && tcp_listeners::takes(l.address, p.address); }
std::string endpointOf(const Port& p) { return tcp_listeners::endpoint(p.address, p.port); }

}  // namespace

std::vector<Port> of(const std::vector<core_config_pins::Listen>& listens) {
  std::vector<Port> out;
  for (const auto& listen : listens) {
    const auto address = tcp_listeners::addressOf(listen.host);
    if (!address) throw Error(fmt::format("listen address is no IP address: {}", listen.host));
    out.push_back({*address, listen.port});
  }
  return out;
}

std::set<std::uint64_t> before(const std::vector<Port>& ports, const std::vector<Listener>& now) {
  std::set<std::uint64_t> out;
  for (const auto& l : now) {
    // Wildcard listeners count too, so the set reaches beyond the exact addresses that look()
    // tests.
    if (std::any_of(ports.begin(), ports.end(), [&](const Port& p) { return takes(l, p); })) out.insert(l.inode);
  }
  return out;
}

Look look(const std::vector<Port>& ports, uid_t coreUid, const std::set<std::uint64_t>& before,
          const std::vector<Listener>& now) {
  const auto theCores = [&](const Listener& l) { return l.uid == coreUid && !before.contains(l.inode); };
  std::optional<std::string> waitedFor;
  for (const auto& p : ports) {
    bool own = false;
    for (const auto& l : now) {
      if (!at(l, p)) continue;
      // One foreign listener settles the verdict at once, even beside the core's own at the same
      // address or after an earlier port was found missing.
      if (!theCores(l)) return {Verdict::held, endpointOf(p)};
      own = true;
    }
    // Only the first missing port is kept: with the core on 1080 but not on 1081 or 1082, the
    // verdict is waiting with 1081's endpoint.
    if (!own && !waitedFor) waitedFor = endpointOf(p);
  }
  if (waitedFor) return {Verdict::waiting, *waitedFor};
  return {Verdict::listening, {}};
}

std::optional<std::string> taken(const std::vector<Port>& ports, const std::vector<Listener>& listeners) {
  for (const auto& p : ports) {
    if (std::any_of(listeners.begin(), listeners.end(), [&](const Listener& l) { return takes(l, p); })) {
      return endpointOf(p);
    }
  }
  return std::nullopt;
}

std::vector<Listener> others(uid_t coreUid, const std::set<std::uint64_t>& before, const std::vector<Listener>& now) {
  std::vector<Listener> out;
  // The exact opposite of theCores in look(): the core's uid does not clear a socket that was
  // there before.
  std::copy_if(now.begin(), now.end(), std::back_inserter(out),
               [&](const Listener& l) { return l.uid != coreUid || before.contains(l.inode); });
  return out;
}

std::string heldText(const std::string& endpoint) {
  return fmt::format("{}{}{}", worker_contract::portHeldStart, endpoint, worker_contract::portHeldEnd);
}

}  // namespace talpex::core_ports
