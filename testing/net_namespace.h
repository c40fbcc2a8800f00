#pragma once

#include <string>
#include <vector>

#include "testing/dbus_mock.h"

namespace talpex::testkit::net_namespace {

// Moves the calling thread, and every thread and child process it starts
// afterwards, into a new private network namespace with only a loopback
// interface, brought up. Inside it fixed ports (443 on 127.0.0.2 to
// 127.0.0.7, say) are the test's own, and the kernel's own port choices
// (40000 to 60999 there) never take one of them. Call it first in a test, before any
// thread or peer process is started. Needs root (CI runs as root); throws a
// clear error otherwise. Idempotent within a process.
void enterPrivate();

// The parts of enterPrivate(), for callers that make the namespace
// themselves (the demo, in a user namespace when not root). Each needs
// CAP_NET_ADMIN over the namespace and throws a clear error without it.
// `lo` up, as `ip link set lo up` does.
void bringUpLoopback();
// Adds the IPv4 address (a /32) to `lo`, so that the namespace's own
// listeners can take it; an address `lo` already has is no error.
void addLoopbackAddress(const std::string& address);
// Keeps the kernel's port choices at 40000 to 60999, clear of the product's
// fixed ports; whether the namespace let it.
bool reserveFixedPorts();

// Runs iproute2's `ip` with `args` (links and addresses of the namespace the
// caller is in) and answers its exit status and output.
CommandResult ip(const std::vector<std::string>& args);

}  // namespace talpex::testkit::net_namespace
