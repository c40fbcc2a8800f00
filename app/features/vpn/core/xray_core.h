#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/ssl/context.hpp>

#include "app/core/runtime/clock.h"
#include "app/core/runtime/random_source.h"
#include "app/core/utils/settings_service.h"
#include "app/features/vpn/core/vpn_core.h"
#include "app/features/vpn/core/xray_build_result.h"
#include "app/features/vpn/core/xray_config_options.h"
#include "app/features/vpn/core/xray_control_target.h"

namespace talpex {

class XrayGrpcControl;

// The one proxy core the client ships. Collects the builder's inputs,
// refreshes the rule data, and remembers what the last build produced so
// that its control can address the running core.
class XrayCore final : public VpnCore, public XrayControlTarget {
 public:
  using Console = std::function<void(const std::string&)>;

  struct Options {
    // The rule-data copies the core reads; empty: appSupportDir()/"rules".
    std::filesystem::path rulesFolder{};
    // Whether an IPv6 edge address may be dialled; empty: XrayCdn::hasUsableIpv6.
    std::function<Task<bool>()> ipv6Check{};
    // The check URL the observatory probes.
    std::string connectivityCheckUrl = build_settings::connectivityCheckUrl;
  };

  // `settings`, `clock`, `random` and `probeTls` must outlive the core.
  XrayCore(SettingsService& settings, Clock& clock, RandomSource& random, Console console, asio::ssl::context& probeTls,
           Options options);
  XrayCore(SettingsService& settings, Clock& clock, RandomSource& random, Console console,
           asio::ssl::context& probeTls);
  ~XrayCore() override;

  static constexpr const char* coreId = "xray";
  std::string id() const override;
  std::string version() const override;
  std::vector<std::string> lockableProtocols() const override;
  std::vector<std::string> clientFeatures() const override;
  CoreControl& control() override;
  XrayGrpcControl& grpcControl() { return *_control; }

  Task<Json> generateConfig(const VpnNode& node, const std::vector<VpnNode>& nodes) override;
  std::string connectionFingerprint(const VpnNode& node, const std::vector<VpnNode>& nodes) const override;
  MonitorPlan monitorPlan(const VpnNode& node, const std::vector<VpnNode>& nodes) const override;
  std::optional<VpnNode> cdnNodeFor(const VpnNode& node, const std::vector<VpnNode>& nodes, bool locked) const override;
  TagIdentity parseOutboundTag(std::string_view tag) const override;
  std::string startFailureBucket(std::string_view failure) const override;
  std::vector<std::string> altProtocolTags(const VpnNode& node) const override;
  std::vector<std::string> cdnFallbackTags(const VpnNode& node) const override;
  std::vector<std::string> availableProtocols(const VpnNode& node, const std::vector<VpnNode>& nodes) const override;

  struct Effective {
    std::vector<VpnNode> nodes;
    bool locked = false;
  };
  static Effective effectiveNodes(const VpnNode& node, const std::vector<VpnNode>& nodes,
                                  const std::string& preference);
  static std::vector<VpnNode> altNodesFor(const VpnNode& node, const std::vector<VpnNode>& nodes,
                                          const std::vector<VpnNode>& effective);
  static TagIdentity parseTag(std::string_view tag);
  static std::string failureBucket(std::string_view failure);

  // The builder's options with every value the adapter fixes (platform,
  // ports, log path, built-in lists); also the talpex-config tool's defaults.
  static XrayConfigOptions baseOptions();

  // The probe credentials: random hex made at first read, kept for the
  // process, never written to disk (16 and 32 characters).
  const std::string& probeUser() override;
  const std::string& probePassword() override;

  // The remembered state of the last build.
  std::int64_t apiPort() const override { return _apiPort; }
  const std::vector<std::string>& mainTags() const override { return _mainTags; }
  const std::vector<std::pair<std::string, std::int64_t>>& probePorts() const override { return _probePorts; }
  bool hasBalancer() const override { return _hasBalancer; }
  const std::optional<std::string>& fallbackTag() const override { return _fallbackTag; }
  const std::vector<std::string>& cdnTags() const { return _cdnTags; }
  const std::vector<std::string>& altTags() const { return _altTags; }

  Clock& clock() const override { return _clock; }
  asio::ssl::context& probeTls() const override { return _probeTls; }
  SettingsService& settings() const { return _settings; }

 private:
  friend struct XrayCorePeer;  // the tests' way in

  // Copies the rule data into the folder and answers it; see docs.
  std::filesystem::path _ensureGeodata();
  void _remember(const XrayBuildResult& result, const std::string& physicalId);
  std::string _randomHex(std::size_t bytes);

  SettingsService& _settings;
  Clock& _clock;
  RandomSource& _random;
  Console _console;
  asio::ssl::context& _probeTls;
  Options _options;
  std::unique_ptr<XrayGrpcControl> _control;
  std::optional<std::string> _probeUser;
  std::optional<std::string> _probePassword;

  std::int64_t _apiPort = 39303;
  std::vector<std::string> _mainTags;
  std::vector<std::pair<std::string, std::int64_t>> _probePorts;
  bool _hasBalancer = false;
  std::optional<std::string> _fallbackTag;
  std::vector<std::string> _cdnTags;
  std::optional<std::string> _cdnTagsServerId;
  std::vector<std::string> _altTags;
  std::optional<std::string> _altTagsServerId;
};

}  // namespace talpex
