// The site filter's save and its cost in the tunnel's configuration, with a
// list of 1,000 entries (about 24 KB): the store of the whole text, the
// entry count and the log line as the save runs them; and the configuration
// built by the adapter's builder with that list against an empty one.
#include <benchmark/benchmark.h>

#include <string>

#include "app/core/utils/ui_log.h"
#include "app/features/vpn/core/config_generator.h"
#include "app/features/vpn/core/xray_config_builder.h"
#include "app/ui/settings/site_filter.h"
#include "testing/generated_config.h"
#include "testing/node_fixtures.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"
#include "testing/xray_core_harness.h"

namespace talpex::site_filter_bench {

// 1,000 lines as users write them: domains, sub-domains, exact names,
// addresses and ranges, with a comment and a blank line now and then.
std::string thousandEntries() {
  std::string text;
  for (int i = 0; i < 1000; ++i) {
    if (i % 100 == 0) text += "# group " + std::to_string(i / 100) + "\n\n";
    switch (i % 4) {
      case 0: text += "service-" + std::to_string(i) + ".apps.example.com\n"; break;
      case 1: text += "api.host" + std::to_string(i) + ".eu-west.example.org\n"; break;
      case 2: text += ".exact" + std::to_string(i) + ".example.net\n"; break;
      default: text += "203.0." + std::to_string(i % 256) + ".0/24\n"; break;
    }
  }
  return text;
}

void BM_Save(benchmark::State& state) {
  coretest::XrayCoreHarness harness;
  testkit::TempDir logs{"talpex-bench-log"};
  UiLog::configure({logs.path()}, Clock::system());
  const std::string text = thousandEntries();
  for (auto _ : state) {
    testkit::runTask(harness.settings.setBypassDomains(text));
    const std::size_t entries = site_filter::entryCount(text);
    UiLog::log("siteFilter: saved (" + std::to_string(entries) + " entries)");
  }
  UiLog::restoreDefaults();
  state.counters["textBytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);

// The adapter's options for one VLESS node.
XrayConfigOptions nodeOptions() {
  XrayConfigOptions o = testkit::generated_config::adapterOptions();
  o.nodes = {testnodes::vless("de-1", "203.0.113.10")};
  return o;
}

// The parse of the list and the whole build, as a start with that list does
// (the parser takes the first 100 entries into the configuration).
void BM_ConfigBuild(benchmark::State& state) {
  const std::string text = state.range(0) == 0 ? std::string() : thousandEntries();
  XrayConfigOptions o = nodeOptions();
  std::size_t bytes = 0;
  for (auto _ : state) {
    o.bypass = ConfigGenerator::parseBypassDomains(text);
    const XrayBuildResult r = XrayConfigBuilder::build(o);
    const std::string config = r.config.dump();
    bytes = config.size();
    benchmark::DoNotOptimize(config.data());
  }
  state.counters["configBytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ConfigBuild)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace talpex::site_filter_bench
