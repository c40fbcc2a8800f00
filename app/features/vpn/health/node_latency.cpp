/*
 * Measures how long a TCP connection to a node takes and orders nodes by the result. Sorting works
 * on coarse latency bands rather than raw milliseconds, so small differences between pings do not
 * reshuffle the list. Failed pings and nodes without a measurement share one band at the end.
 */
#include "app/features/vpn/health/node_latency.h"

#include <algorithm>
#include <limits>

#include "app/core/api/http/tcp_dial.h"
#include "app/core/runtime/utf_text.h"

namespace talpex::node_latency {

// Integer division puts 1 to 39 ms in band 0 and 40 to 79 ms in band 1. Zero counts as unmeasured,
// like kFailed.
std::int64_t band(std::int64_t latencyMs) { return latencyMs > 0 ? latencyMs / kBandWidthMs : kUnmeasuredBand; }

std::vector<VpnNode> sortNodesByLatency(const std::vector<VpnNode>& nodes,
                                        const std::map<std::string, std::int64_t>& latencies) {
  auto bandOf = [&](const VpnNode& n) {
    const auto it = latencies.find(n.id);
    return it == latencies.end() ? kUnmeasuredBand : band(it->second);
  };
  std::vector<VpnNode> sorted = nodes;
  std::stable_sort(sorted.begin(), sorted.end(), [&](const VpnNode& a, const VpnNode& b) {
    const auto bandA = bandOf(a);
    const auto bandB = bandOf(b);
    // Fixed bands keep the ordering transitive, which stable_sort requires; a rule such as "less
    // than 40 ms apart is equal" would not be.
    if (bandA != bandB) return bandA < bandB;
    if (const int byName = utf_text::compareUtf16(a.name, b.name); byName != 0) return byName < 0;
    return utf_text::compareUtf16(a.id, b.id) < 0;
  });
  return sorted;
}

Task<std::int64_t> tcpPing(Clock& clock, std::string host, std::int64_t port) {
  // Checked before the cast below, which would otherwise wrap 65537 to port 1.
  if (port < 1 || port > std::numeric_limits<std::uint16_t>::max()) co_return kFailed;
  auto executor = co_await asio::this_coro::executor;
  const auto started = clock.steadyNow();
  try {
    auto dial = tcp_dial::connect(executor, std::move(host), static_cast<std::uint16_t>(port), kPingLimit, clock);
    auto socket = co_await std::move(dial);
    // Taken before the close, so that closing does not add to the measured time.
    const auto elapsed = clock.steadyNow() - started;
    boost::system::error_code ignored;
    socket->close(ignored);
    co_return toMillis(elapsed);
  } catch (const std::exception&) {
    co_return kFailed;
  }
}

}  // namespace talpex::node_latency
