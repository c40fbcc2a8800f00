#pragma once
// An XrayCore over its own settings store, rule folder, random source and
// assets, for the adapter's and the control's tests and the benchmarks.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include <boost/asio/ssl/context.hpp>

#include "app/platform/linux/launch_at_startup.h"
#include "app/platform/linux/linux_data_protection.h"
#include "app/core/runtime/atomic_file.h"
#include "app/core/runtime/seeded_random.h"
#include "app/core/utils/settings_service.h"
#include "app/features/vpn/core/config_generator.h"
#include "app/features/vpn/core/xray_core.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"
#include "testing/node_fixtures.h"

namespace talpex::coretest {

// Stand-in rule data and domain-suffix list; `failRules` makes the rule
// assets unreadable. With `installedRules` set the rule files are read from
// that folder (as the product reads its installed ones), else they are a
// few bytes naming themselves.
struct TestAssets {
  bool failRules = false;
  std::string rules = "rule-bytes";
  std::string suffixes = R"(["asset.example"])";
  std::filesystem::path installedRules;

  ConfigGenerator::AssetReader reader() {
    return [this](const std::string& path) -> std::string {
      if (path == ConfigGenerator::domainSuffixAsset) return suffixes;
      if (path.rfind("assets/rules/", 0) == 0) {
        if (failRules) throw Error("asset not found: " + path);
        if (installedRules.empty()) return rules + ":" + path;
        auto bytes = atomic_file::read(installedRules / std::filesystem::path(path).filename());
        if (!bytes) throw Error("asset not found: " + path);
        return std::move(*bytes);
      }
      throw Error("asset not found: " + path);
    };
  }
};

// Rule files of the given sizes (geosite.dat, geoip.dat) in `folder`, of
// bytes that do not repeat in short runs, as the installed data does not.
inline void writeStandInRules(const std::filesystem::path& folder, std::size_t geositeBytes, std::size_t geoipBytes) {
  for (const auto& [name, size] : {std::pair{"geosite.dat", geositeBytes}, std::pair{"geoip.dat", geoipBytes}}) {
    std::string bytes(size, '\0');
    std::uint64_t x = 0x9e3779b97f4a7c15ULL ^ size;
    for (char& b : bytes) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      b = static_cast<char>(x);
    }
    atomic_file::write(folder / name, bytes, 0644);
  }
}

struct XrayCoreHarness {
  testkit::TempDir tmp{"talpex-core"};
  std::shared_ptr<Preferences> prefs = Preferences::openFile(tmp / "talpex" / "preferences.json");
  std::shared_ptr<const DataProtection> protection =
      std::make_shared<LinuxDataProtection>(tmp / "talpex" / "keys" / "user.key");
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
  // Installed rule files of realistic size (10 MB and 4 MB), read at each generation.
  void useRealisticRuleFiles() {
    assets.installedRules = tmp / "installed-rules";
    writeStandInRules(assets.installedRules, kGeositeBytes, kGeoipBytes);
  }
  static constexpr std::size_t kGeositeBytes = 10'000'000;
  static constexpr std::size_t kGeoipBytes = 4'000'000;

 private:
  // `rulesFolder` empty: the product's default.
  void makeCore(Clock& clock, std::filesystem::path rulesFolder) {
    ConfigGenerator::setAssetReaderForTesting(assets.reader());
    XrayCore::Options options;
    options.rulesFolder = std::move(rulesFolder);
    options.ipv6Check = []() -> Task<bool> { co_return false; };
    options.connectivityCheckUrl = "https://check.example/generate_204";
    core = std::make_unique<XrayCore>(
        settings, clock, random, [this](const std::string& line) { console.push_back(line); },
        [this]() -> asio::ssl::context& { return tls; }, options);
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
