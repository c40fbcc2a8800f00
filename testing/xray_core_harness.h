#pragma once
// An XrayCore over its own settings store, rule folder, random source and
// assets, for the adapter's and the control's tests.

#include <boost/asio/ssl/context.hpp>

#include "app/platform/linux/launch_at_startup.h"
#include "app/platform/linux/linux_data_protection.h"
#include "app/core/runtime/seeded_random.h"
#include "app/core/utils/settings_service.h"
#include "app/features/vpn/core/config_generator.h"
#include "app/features/vpn/core/xray_core.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"
#include "testing/node_fixtures.h"

namespace talpex::coretest {

// Stand-in rule data and domain-suffix list; `failRules` makes the rule assets unreadable.
struct TestAssets {
  bool failRules = false;
  std::string rules = "rule-bytes";
  std::string suffixes = R"(["asset.example"])";

  ConfigGenerator::AssetReader reader() {
    return [this](const std::string& path) -> std::string {
      if (path == ConfigGenerator::domainSuffixAsset) return suffixes;
      if (path.rfind("assets/rules/", 0) == 0) {
        if (failRules) throw Error("asset not found: " + path);
        return rules + ":" + path;
      }
      throw Error("asset not found: " + path);
    };
  }
};

struct XrayCoreHarness {
  testkit::TempDir tmp{"talpex-core"};
  std::shared_ptr<Preferences> prefs = Preferences::openFile(tmp / "talpex" / "preferences.json");
  std::shared_ptr<const DataProtection> protection = std::make_shared<LinuxDataProtection>(tmp / "talpex" / "keys" / "user.key");
  LaunchAtStartup launch{tmp / "autostart"};
  SettingsService ownSettings{[this] { return prefs; }, protection, launch};
  SettingsService& settings = ownSettings;  // what the core reads
  SeededRandom random;
  std::vector<std::string> console;
  asio::ssl::context tls{asio::ssl::context::tls_client};
  TestAssets assets;
  std::unique_ptr<XrayCore> core;

  explicit XrayCoreHarness(Clock& clock = Clock::system(), std::uint64_t seed = 7) : random(seed) {
    testkit::runTask(settings.init());
    makeCore(clock, tmp / "rules");
  }
  // A core over settings made (and initialised) elsewhere, with the rule
  // data at the product's own place.
  XrayCoreHarness(Clock& clock, SettingsService& shared) : settings(shared), random(7) { makeCore(clock, {}); }
  ~XrayCoreHarness() { ConfigGenerator::setAssetReaderForTesting({}); }

  void prefer(const std::string& protocol) { testkit::runTask(settings.setProtocolPreference(protocol)); }

 private:
  // `rulesFolder` empty: the product's default.
  void makeCore(Clock& clock, std::filesystem::path rulesFolder) {
    ConfigGenerator::setAssetReaderForTesting(assets.reader());
    XrayCore::Options options;
    options.rulesFolder = std::move(rulesFolder);
    options.ipv6Check = []() -> Task<bool> { co_return false; };
    options.connectivityCheckUrl = "https://check.example/generate_204";
    core = std::make_unique<XrayCore>(settings, clock, random,
                                      [this](const std::string& line) { console.push_back(line); }, tls, options);
  }
};

inline VpnNode realityNode(const std::string& id = "n1") {
  VpnNode n = testnodes::vless(id, "203.0.113.10");
  n.serverName = "www.example.com";
  n.publicKey = "PUBKEY";
  n.shortId = "ab12";
  return n;
}

inline VpnNode cdnNodeOf(const std::string& physicalId) {
  VpnNode c = testnodes::cdn("cdn-" + physicalId, "cdn.example.net");
  c.vlessUuid = "uuid-cdn";
  c.serverName = "cdn.example.net";
  c.edgeIps = std::vector<std::string>{"198.51.100.1", "198.51.100.2"};
  return c;
}

}  // namespace talpex::coretest
