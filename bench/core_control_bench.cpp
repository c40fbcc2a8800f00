// The core control client on loopback against the fake core (grpc++):
//   HandWrittenBalancerInfo   getBalancerInfo as the client does it: new TCP
//                             connection, HTTP/2 preface, one unary call, GOAWAY
//   StubNewChannelBalancerInfo  the same call through a grpc++ stub on a new
//                             channel (own subchannel pool) per call
//   StubReusedChannelBalancerInfo  grpc++ on one reused channel, for the record
//   TrafficPollCdnFamily      one traffic poll (QueryStats with reset, sums,
//                             rate) over a CDN family's counters; at one poll a
//                             second its CPU time per second is its share of a core
#include <benchmark/benchmark.h>

#include <grpcpp/grpcpp.h>

#include <memory>

#include "app/core/runtime/json_read.h"
#include "app/features/vpn/core/xray_grpc_client.h"
#include "app/features/vpn/core/xray_grpc_control.h"
#include "router_command.grpc.pb.h"
#include "testing/child_process.h"
#include "testing/fake_core_fixture.h"

using namespace talpex;

namespace {

// The inbounds of a family with CDN lines: three main lines, six CDN lines.
// Every inbound on a port of its own that nothing holds now.
Json cdnFamilyConfig(unsigned apiPort) {
  std::vector<std::string> lines = {"p~n1@v4", "p~hy2-n1@v4", "p~n1@v6", "c~n1@h3", "c~n1@h2",
                                    "c~n1@h3@198.51.100.1", "c~n1@h2@198.51.100.1", "c~n1@h3@198.51.100.2",
                                    "c~n1@h2@198.51.100.2"};
  Json inbounds = Json::array({Json{{"tag", "tun-in"}, {"protocol", "tun"}},
                               Json{{"tag", "mixed-in"}, {"listen", "127.0.0.1"}, {"port", testkit::freePort()}, {"protocol", "mixed"}},
                               Json{{"tag", "mixed-main"}, {"listen", "127.0.0.1"}, {"port", testkit::freePort()}, {"protocol", "mixed"}}});
  Json outbounds = Json::array();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    inbounds.push_back(Json{{"tag", "probe~" + lines[i]}, {"listen", "127.0.0.1"},
                            {"port", testkit::freePort()}, {"protocol", "mixed"}});
    outbounds.push_back(Json{{"tag", lines[i]}});
  }
  return Json{{"api", {{"tag", "api"}, {"listen", "127.0.0.1:" + std::to_string(apiPort)},
                       {"services", {"RoutingService", "StatsService", "ObservatoryService"}}}},
              {"inbounds", inbounds},
              {"outbounds", outbounds},
              {"routing", {{"balancers", Json::array({Json{{"tag", "auto"}, {"selector", {"p~"}}, {"fallbackTag", "p~n1@v4"}}})},
                           {"rules", Json::array({Json{{"network", "tcp,udp"}, {"balancerTag", "auto"}}})}}}};
}

struct Core {
  unsigned apiPort = testkit::freePort();
  testkit::FakeCoreFixture fixture{cdnFamilyConfig(apiPort).dump()};
  Core() {
    fixture.start();
    fixture.observe({{"p~n1@v4", true, 40}, {"p~hy2-n1@v4", true, 70}});
  }
  static Core& get() {
    static Core core;
    return core;
  }
};

template <typename T>
T runOn(asio::io_context& io, Task<T> task) {
  std::optional<T> out;
  std::exception_ptr error;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T v) {
    error = e;
    if (!e) out = std::move(v);
  });
  io.restart();
  io.run();
  if (error) std::rethrow_exception(error);
  return std::move(*out);
}

void HandWrittenBalancerInfo(benchmark::State& state) {
  Core& core = Core::get();
  asio::io_context io;
  XrayGrpcClient client(Clock::system(), "127.0.0.1", static_cast<std::uint16_t>(core.apiPort));
  for (auto _ : state) {
    const XrayBalancerInfo info = runOn(io, client.getBalancerInfo());
    benchmark::DoNotOptimize(info.principleTargets.size());
  }
}
BENCHMARK(HandWrittenBalancerInfo)->UseRealTime();

xray::app::router::command::GetBalancerInfoResponse stubCall(xray::app::router::command::RoutingService::Stub& stub) {
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(500));
  xray::app::router::command::GetBalancerInfoRequest request;
  request.set_tag("auto");
  xray::app::router::command::GetBalancerInfoResponse reply;
  const grpc::Status status = stub.GetBalancerInfo(&context, request, &reply);
  if (!status.ok()) throw std::runtime_error("stub call failed: " + status.error_message());
  return reply;
}

std::shared_ptr<grpc::Channel> newChannel(unsigned port) {
  grpc::ChannelArguments args;
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);  // a connection of its own, as the client makes
  return grpc::CreateCustomChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials(), args);
}

void StubNewChannelBalancerInfo(benchmark::State& state) {
  Core& core = Core::get();
  for (auto _ : state) {
    auto stub = xray::app::router::command::RoutingService::NewStub(newChannel(core.apiPort));
    benchmark::DoNotOptimize(stubCall(*stub).ByteSizeLong());
  }
}
BENCHMARK(StubNewChannelBalancerInfo)->UseRealTime();

void StubReusedChannelBalancerInfo(benchmark::State& state) {
  Core& core = Core::get();
  auto stub = xray::app::router::command::RoutingService::NewStub(newChannel(core.apiPort));
  stubCall(*stub);
  for (auto _ : state) benchmark::DoNotOptimize(stubCall(*stub).ByteSizeLong());
}
BENCHMARK(StubReusedChannelBalancerInfo)->UseRealTime();

void TrafficPollCdnFamily(benchmark::State& state) {
  Core& core = Core::get();
  asio::io_context io;
  XrayGrpcClient client(Clock::system(), "127.0.0.1", static_cast<std::uint16_t>(core.apiPort));
  TrafficRateMeter meter;
  std::size_t counters = 0;
  for (auto _ : state) {
    const XrayStats stats = runOn(io, client.queryStats());
    counters = stats.size();
    const auto [up, down] = XrayGrpcControl::sumTraffic(stats);
    benchmark::DoNotOptimize(meter.sample(up, down, Clock::system().steadyNow()));
  }
  state.counters["counters"] = static_cast<double>(counters);
}
BENCHMARK(TrafficPollCdnFamily);

}  // namespace
