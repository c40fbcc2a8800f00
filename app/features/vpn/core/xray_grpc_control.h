#pragma once

#include "app/features/vpn/core/core_control.h"
#include "app/features/vpn/core/xray_control_target.h"
#include "app/features/vpn/core/xray_grpc_client.h"

namespace talpex {

// The control of the Xray core over its control API and its probe inbounds.
// It holds no connection and no cache: every operation reads the core's
// remembered build state as it runs.
class XrayGrpcControl final : public CoreControl {
 public:
  explicit XrayGrpcControl(XrayControlTarget& core) : _core(core) {}

  std::unique_ptr<TrafficSubscription> traffic(Executor executor, TrafficListener listener) override;
  Task<std::optional<std::int64_t>> probe(std::string tag, Duration limit, std::int64_t connectTimeoutMs,
                                          std::string url) override;
  Task<std::vector<std::pair<std::string, std::int64_t>>> recentDelays(std::vector<std::string> tags) override;
  Task<std::optional<std::string>> activeOutboundTag(Duration timeout = std::chrono::milliseconds(500)) override;
  Task<void> selectOutbound(std::string selector, std::string tag) override;

  // Upload and download sums of the user's inbounds (probe and API counters left out).
  static std::pair<std::int64_t, std::int64_t> sumTraffic(const XrayStats& stats);

  // With a balancer: the override, else the first non-empty principle
  // target, else the fallback tag when set and not empty.
  static std::optional<std::string> pickActive(const XrayBalancerInfo& info,
                                               const std::optional<std::string>& fallbackTag);

  // A new client of the control API at each use.
  XrayGrpcClient grpcClient() const;

 private:
  Task<std::optional<std::int64_t>> _check(std::string url, std::shared_ptr<class HttpClient> client);

  XrayControlTarget& _core;
};

}  // namespace talpex
