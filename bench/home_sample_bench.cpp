// One traffic sample through the home screen's controller, against the
// floor of formatting its two rates:
//   SampleThroughHome  a TrafficStats handed to the controller's stream
//                      listener with 50 nodes held: both rates formatted, the
//                      chart's 20 samples shifted, the snapshot published to a
//                      listener that copies it (as the mirror's projection does)
//   FormatTwoRates     home_view::formatRate for the upload and the download
// The target is SampleThroughHome within 10x of FormatTwoRates: a sample
// never copies or re-localizes the node list. Compare the medians:
// `--benchmark_repetitions=9`.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <boost/asio/ssl/context.hpp>

#include "app/core/runtime/seeded_random.h"
#include "app/features/vpn/core/xray_core.h"
#include "app/features/vpn/providers/vpn_providers.h"
#include "app/ui/home/home_controller.h"
#include "app/ui/home/home_view.h"
#include "testing/fake_core_control.h"
#include "testing/fake_native_services.h"
#include "testing/state_fixture.h"

using namespace talpex;

namespace {

// Handed out for every monitor the provider asks for, so no health checking starts in the
// background and mixes its work into the timings.
class QuietMonitor final : public HealthMonitor {
 public:
  void start() override {}
  void stop() override {}
};

// Builds the answer of the faked node route through VpnNode's own toJson, so the fields have the
// form the program itself writes. Ids run from n0 to n49 and are unique.
Json fiftyNodes() {
  static const char* countries[] = {"DE", "JP", "US", "GB", "FR", "SG", "NL", "CA", "AU", "KR"};
  Json list = Json::array();
  for (int i = 0; i < 50; ++i) {
    VpnNode n;
    n.id = "n" + std::to_string(i);
    n.name = "Tokyo " + std::to_string(i);
    // The ten codes repeat, five nodes to each: node 13 takes countries[3], "GB".
    n.countryCode = countries[i % 10];
    n.address = "203.0.113." + std::to_string(i + 1);
    n.port = 443;
    n.protocol = "vless";
    n.vlessUuid = "uuid-" + n.id;
    n.serverName = "www.example.com";
    n.publicKey = "PUBKEY";
    n.shortId = "ab12";
    list.push_back(n.toJson());
  }
  return list;
}

// The controller over the state container's real parts, made once.
struct HomeRig {
  HomeRig() {
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    // The route has to exist before loadNodes runs below. The list is built once, at registration,
    // and kept in the handler.
    sf.backend().route(
        "GET", "/nodes",
        [list = fiftyNodes()](const testkit::FakeBackend::Request&, const testkit::FakeBackend::Params&) {
          return testkit::FakeBackend::envelope(200, "ok", list);
        });
    core = std::make_unique<XrayCore>(
        sf.settings(), sf.clock(), random, [](const std::string&) {}, [this]() -> asio::ssl::context& { return tls; },
        XrayCore::Options{});
    VpnService::Collaborators c;
    c.core = core.get();
    // A path in the fixture's own directory at which this rig starts no worker.
    c.pipe = std::make_shared<const NamedPipeClient>(sf.dir().file("no-worker.sock"));
    c.telemetry = &telemetry;
    c.clock = &sf.clock();
    c.console = [](std::string_view) {};
    service = std::make_unique<VpnService>(std::move(c));
    VpnProviders::Options o;
    o.executor = sf.io().get_executor();
    o.clock = &sf.clock();
    o.random = std::make_shared<SeededRandom>(3);
    o.console = [](const std::string&) {};
    o.log = [](std::string_view) {};
    o.apiClient = sf.container().apiClient();
    o.service = service.get();
    o.settings = &sf.settings();
    o.core = core.get();
    o.telemetry = &telemetry;
    o.monitors = [](HealthMonitorSetup) -> std::shared_ptr<HealthMonitor> { return std::make_shared<QuietMonitor>(); };
    o.packageInfo = [] { return NodeTelemetryReporter::PackageInfo{"1.0.0", "1"}; };
    vpn = std::make_unique<VpnProviders>(std::move(o));
    // The list is loaded before the home controller is made, and SampleThroughHome checks the
    // count before it times anything.
    sf.run(vpn->vpn().loadNodes());
    sf.settle();

    HomeParts p;
    p.executor = sf.io().get_executor();
    p.clock = &sf.clock();
    p.console = [](const std::string&) {};
    p.log = [](std::string_view) {};
    p.state = &sf.container();
    p.vpn = vpn.get();
    p.traffic = &traffic;
    p.service = service.get();
    p.settings = &sf.settings();
    p.core = core.get();
    p.tray = &native.tray;
    p.windowEvents = &native.window.events();
    p.lifecycle = &lifecycle.state();
    p.navigator = &navigator;
    p.messenger = &messenger;
    p.urls = &native.urls;
    p.timeZone = "UTC";
    home = HomeController::create(std::move(p));
    copies = home->snapshot().listen([this](const HomeSnapshot&, const HomeSnapshot& next) { last = next; });
    sf.settle();
  }
  // The listener goes first, since it writes to `last`, which is destroyed before `copies`. The
  // controller is detached before the providers it points to are disposed, and the final settle
  // comes while every member still exists.
  ~HomeRig() {
    copies.reset();
    home->detach();
    vpn->dispose();
    sf.settle();
  }

  // Member order matters: destruction runs in reverse, so the fixture, whose clock, executor and
  // settings the others are given, goes last. `core` likewise stands before `service` and `vpn`,
  // which are handed raw pointers to it.
  testkit::StateFixture sf;
  SeededRandom random{7};
  asio::ssl::context tls{asio::ssl::context::tls_client};
  std::unique_ptr<XrayCore> core;
  NodeTelemetry telemetry{sf.clock()};
  std::unique_ptr<VpnService> service;
  std::unique_ptr<VpnProviders> vpn;
  testkit::FakeCoreControl control;
  // Built on `control`, so it is declared after it; samples emitted there reach the controller
  // through this stream.
  TrafficStatsStream traffic{sf.io().get_executor(), control};
  testkit::FakeNativeServices native{sf.io().get_executor()};
  AppLifecycle lifecycle;
  RootNavigator navigator;
  RootMessenger messenger;
  std::shared_ptr<HomeController> home;
  ListenHandle copies;
  HomeSnapshot last;
};

void SampleThroughHome(benchmark::State& state) {
  // Static, because the library may call this function several times while it looks for an
  // iteration count; the costly set-up then happens once, outside the timed loop.
  static HomeRig rig;
  // A short list would make the sample look cheaper than it is, so the run is skipped instead of
  // reporting a figure.
  if (rig.home->snapshot().get().nodes->size() != 50) {
    state.SkipWithError("the node list did not load");
    return;
  }
  std::int64_t i = 0;
  for (auto _ : state) {
    // The rates change on each pass, 1000 and 1500000 first, then 1001 and 1500007, so no two
    // samples in a run are equal. The loop does not turn the io context itself: what is timed is
    // the work done inside emit.
    rig.control.emit(TrafficStats{1000 + i, 1'500'000 + i * 7});
    ++i;
    benchmark::DoNotOptimize(rig.last.traffic);
  }
}
BENCHMARK(SampleThroughHome);

// Uses the same number sequence as SampleThroughHome, so both format equal values and their ratio
// shows only what the controller adds.
void FormatTwoRates(benchmark::State& state) {
  std::int64_t i = 0;
  for (auto _ : state) {
    auto up = home_view::formatRate(1000 + i);
    auto down = home_view::formatRate(1'500'000 + i * 7);
    ++i;
    benchmark::DoNotOptimize(up);
    benchmark::DoNotOptimize(down);
  }
}
BENCHMARK(FormatTwoRates);

}  // namespace
