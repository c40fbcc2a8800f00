#pragma once

#include <string>

namespace talpex::testkit {

// Connects to address:port, sends `request` and reads until the peer closes
// (at most 10 s of silence, at most 1 MiB): one plain exchange with a local
// proxy or server, on the calling thread.
std::string tcpRoundTrip(const std::string& address, unsigned port, const std::string& request);

}  // namespace talpex::testkit
