/*
 * Finds the CDN counterpart of a node by its id, picks edge addresses and looks for global IPv6 on
 * the machine. The seed is process-wide state, drawn at first read and kept until it is rotated or
 * set. pickEdgeIps takes its seed as an argument and touches none of that state.
 */
#include "app/features/vpn/core/xray_cdn.h"

#include <algorithm>
#include <set>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/seeded_random.h"
#include "app/features/vpn/core/xray_config_builder.h"
#include "app/core/runtime/ip_literal.h"
#include "app/core/runtime/utf_text.h"
#include "app/platform/platform.h"

namespace talpex {

namespace {

constexpr std::int64_t kSeedLimit = 2147483647;  // 2^31 - 1, inclusive

std::optional<std::int64_t>& seedSlot() {
  static std::optional<std::int64_t> seed;
  return seed;
}

std::shared_ptr<RandomSource>& seedRandom() {
  static std::shared_ptr<RandomSource> random;
  return random;
}

std::int64_t drawSeed() {
  if (!seedRandom()) seedRandom() = std::make_shared<SeededRandom>();
  // The bound of nextInt is exclusive, so one is added to make the limit itself reachable.
  return static_cast<std::int64_t>(seedRandom()->nextInt(static_cast<std::uint64_t>(kSeedLimit) + 1));
}

}  // namespace

std::string XrayCdn::physicalIdOf(std::string_view id) {
  for (const std::string_view prefix : {"hy2-", "st-", "atls-", "cdn-"}) {
    // Only one prefix is removed: "hy2-st-7" gives "st-7".
    if (id.starts_with(prefix)) return std::string(id.substr(prefix.size()));
  }
  return std::string(id);
}

std::optional<VpnNode> XrayCdn::nodeFor(const VpnNode& node, const std::vector<VpnNode>& all) {
  const std::string wanted = "cdn-" + physicalIdOf(node.id);
  for (const auto& n : all) {
    if (n.id == wanted && XrayConfigBuilder::isCdnBuildable(n)) return n;
  }
  return std::nullopt;
}

std::int64_t XrayCdn::seed() {
  if (!seedSlot()) seedSlot() = drawSeed();
  return *seedSlot();
}

std::int64_t XrayCdn::rotateSeed() {
  seedSlot() = drawSeed();
  return *seedSlot();
}

// A seed that is already held stays in force; the new source is used at the next draw.
void XrayCdn::setSeedRandomForTesting(std::shared_ptr<RandomSource> random) { seedRandom() = std::move(random); }

void XrayCdn::setSeedForTesting(std::optional<std::int64_t> seed) { seedSlot() = seed; }

std::vector<std::string> XrayCdn::pickEdgeIps(const std::optional<std::vector<std::string>>& ips, bool ipv6Allowed,
                                              std::int64_t seed) {
  if (!ips || ips->empty()) return {};
  // The set drops repeats and sorts, so the order of the input cannot change the pick.
  std::set<std::string> kept;  // byte order equals code-unit order for these ASCII texts
  for (const auto& raw : *ips) {
    const std::string ip = utf_text::trimUnicode(raw);
    if (ip_literal::isIpv4(ip) || (ipv6Allowed && ip_literal::isIpv6(ip))) kept.insert(ip);
  }
  std::vector<std::string> sorted(kept.begin(), kept.end());
  if (sorted.size() <= 2) return sorted;
  // A full shuffle driven only by the seed, after which the first two entries are kept.
  SeededRandom random(static_cast<std::uint64_t>(seed));
  for (std::size_t i = sorted.size() - 1; i > 0; --i) {
    std::swap(sorted[i], sorted[random.nextInt(i + 1)]);
  }
  sorted.resize(2);
  return sorted;
}

bool XrayCdn::hasUsableIpv6In(const std::vector<InterfaceAddress>& addresses) {
  for (const auto& a : addresses) {
    if (utf_text::asciiLower(a.name).find("talpex") != std::string::npos) continue;
    // Tests the top three bits of the first byte: 0x2a masks to 0x20 and passes, while the
    // link-local 0xfe masks to 0xe0 and fails.
    if ((a.address[0] & 0xe0) == 0x20) return true;
  }
  return false;
}

std::vector<XrayCdn::InterfaceAddress> XrayCdn::listIpv6Addresses() {
  return platform::networkInterfaces().ipv6Addresses();
}

Task<bool> XrayCdn::hasUsableIpv6() {
  try {
    co_return hasUsableIpv6In(listIpv6Addresses());
  } catch (...) {
    // A failed listing counts as having no IPv6.
    co_return false;
  }
}

}  // namespace talpex
