#pragma once

#include <string>
#include <vector>

namespace talpex::testkit::free_port {

// True when a TCP socket can bind `address` (IPv4 or IPv6 literal) at `port`.
bool canBind(const std::string& address, unsigned port);
// A port free on 127.0.0.1 to 127.0.0.7 alike (and on ::1 when the machine
// has it), so that peers on all of them can share it.
unsigned sharedFreePort();
// The loopback addresses sharedFreePort() checks: 127.0.0.1-7, then ::1 when usable.
std::vector<std::string> sharedAddresses();

}  // namespace talpex::testkit::free_port
