#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/platform/linux/tcp_listeners.h"
#include "worker/core_config_pins.h"

// Whether a core holds the TCP ports its configuration names, told from the
// machine's listening sockets: whoever else listens at one of them would get
// the connections meant for the core (the system proxy points the user's
// programs at them).
namespace talpex::core_ports {

struct Port {
  in6_addr address{};
  std::uint16_t port = 0;
};

// The ports of a pinned configuration; Error for a host that is no IP address.
std::vector<Port> of(const std::vector<core_config_pins::Listen>& listens);

// Inodes of the sockets that listened before the core started: whoever holds
// them is not the core.
std::set<std::uint64_t> before(const std::vector<Port>& ports, const std::vector<tcp_listeners::Listener>& now);

enum class Verdict {
  listening,  // every port has a listener at its address of the core's uid, new since the start
  waiting,    // not every port yet
  held,       // a listener at a port's own address that is another uid's, or was there before the start
};

struct Look {
  Verdict verdict = Verdict::waiting;
  std::string endpoint;  // the port held, or the first one waited for ("127.0.0.1:39302")
};

Look look(const std::vector<Port>& ports, uid_t coreUid, const std::set<std::uint64_t>& before,
          const std::vector<tcp_listeners::Listener>& now);

// The first port that one of `listeners` would take connections to (at its
// address or a wildcard of its family), for a core that could not listen.
std::optional<std::string> taken(const std::vector<Port>& ports, const std::vector<tcp_listeners::Listener>& listeners);

// Of `now`, the listeners that are not the core's: another uid's, or there before the start.
std::vector<tcp_listeners::Listener> others(uid_t coreUid, const std::set<std::uint64_t>& before,
                                            const std::vector<tcp_listeners::Listener>& now);

// "port 127.0.0.1:39302 is held by another program".
std::string heldText(const std::string& endpoint);

}  // namespace talpex::core_ports
