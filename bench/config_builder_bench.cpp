// Building and serialising the proxy-core configuration, as every tunnel
// start does (the adapter builds it, the start command carries its text):
// a 3-node family and a 50-node list, on the adapter's own fixed options
// (testing/generated_config.h).
#include <benchmark/benchmark.h>

#include "app/features/vpn/core/xray_config_builder.h"
#include "testing/generated_config.h"

using namespace talpex;

namespace {

using testkit::generated_config::hy2Node;
using testkit::generated_config::vlessNode;

void buildAndSerialise(benchmark::State& state, const XrayConfigOptions& o) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    const XrayBuildResult r = XrayConfigBuilder::build(o);
    const std::string text = r.config.dump();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["configBytes"] = static_cast<double>(bytes);
}

// VLESS primary with IPv6, Hysteria2 backup and a CDN node with two edges.
void BM_Family3(benchmark::State& state) {
  XrayConfigOptions o = testkit::generated_config::options();
  o.nodes = {vlessNode(1, true), hy2Node(1)};
  VpnNode cdn = vlessNode(1, false);
  cdn.id = "cdn-n1";
  cdn.protocol = "xhttp";
  cdn.address = "cdn.example.net";
  cdn.xhttpPath = "/xh";
  o.cdnNode = cdn;
  o.edgeIps = {"198.51.100.1", "198.51.100.2"};
  buildAndSerialise(state, o);
}
BENCHMARK(BM_Family3)->Unit(benchmark::kMicrosecond);

void BM_Nodes50(benchmark::State& state) {
  XrayConfigOptions o = testkit::generated_config::options();
  o.nodes = testkit::generated_config::nodeList(50);
  buildAndSerialise(state, o);
}
BENCHMARK(BM_Nodes50)->Unit(benchmark::kMicrosecond);

}  // namespace
