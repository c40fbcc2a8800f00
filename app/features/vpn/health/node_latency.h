#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/clock.h"
#include "app/features/vpn/data/vpn_node.h"

namespace talpex::node_latency {

// A failed or unmeasured ping.
inline constexpr std::int64_t kFailed = -1;
// The whole ping, name look-up included.
inline constexpr Duration kPingLimit = std::chrono::seconds(2);
// Latencies within one band are treated as equal and ordered by name.
inline constexpr std::int64_t kBandWidthMs = 40;
// The band of failed and unmeasured nodes: after every measured one.
inline constexpr std::int64_t kUnmeasuredBand = std::int64_t{1} << 30;

// The band of one latency: ms / 40 for a measured one, else kUnmeasuredBand.
std::int64_t band(std::int64_t latencyMs);

// A new list: by band, then by name and then by id, both compared by UTF-16
// code units. Nodes without an entry in `latencies` count as unmeasured.
std::vector<VpnNode> sortNodesByLatency(const std::vector<VpnNode>& nodes,
                                        const std::map<std::string, std::int64_t>& latencies);

// Milliseconds to open a TCP connection to host:port (nothing is sent and
// the socket is closed at once), or kFailed on refusal, a bad port, a
// failed look-up or when the dial takes longer than kPingLimit.
Task<std::int64_t> tcpPing(Clock& clock, std::string host, std::int64_t port);

}  // namespace talpex::node_latency
