#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/runtime/clock.h"
#include "app/core/runtime/errors.h"
#include "app/features/vpn/core/core_contract.h"
#include "app/features/vpn/core/xray_grpc_reply.h"

namespace talpex {

struct XrayOutboundStatus {
  std::string tag;
  bool alive = false;
  std::int64_t delay = 0;
  bool operator==(const XrayOutboundStatus&) const = default;
};

struct XrayBalancerInfo {
  std::string override;  // empty: none set
  std::vector<std::string> principleTargets;
};

// Counter name -> value, in reply order.
using XrayStats = std::vector<std::pair<std::string, std::int64_t>>;

// A minimal client of the core's control API: unary gRPC over cleartext
// HTTP/2. Every call has its own socket and HTTP/2 session; nothing
// survives a call.
class XrayGrpcClient {
 public:
  explicit XrayGrpcClient(Clock& clock = Clock::system(), std::string host = std::string(core_contract::loopbackHost),
                          std::uint16_t port = core_contract::apiPort);

  // Reads and resets every inbound counter (2 s).
  Task<XrayStats> queryStats();
  Task<std::vector<XrayOutboundStatus>> getOutboundStatus();  // 2 s
  Task<XrayBalancerInfo> getBalancerInfo();                   // 500 ms
  // An empty target clears the override (2 s).
  Task<void> overrideBalancerTarget(std::string target);

  // Request encoders and reply readers.
  static std::string queryStatsRequest();
  static std::string balancerInfoRequest();
  static std::string overrideRequest(std::string_view target);
  static XrayStats readStats(std::string_view reply);
  static std::vector<XrayOutboundStatus> readOutboundStatus(std::string_view reply);
  static XrayBalancerInfo readBalancerInfo(std::string_view reply);

  const std::string& host() const { return _host; }
  std::uint16_t port() const { return _port; }

 private:
  // Connects within `limit`, then exchanges within `limit` again; the
  // session and socket are closed on every path.
  Task<std::string> _unary(std::string path, std::string request, Duration limit);

  Clock& _clock;
  std::string _host;
  std::uint16_t _port;
};

}  // namespace talpex
