// The device list's snapshot against the floor of copying its records:
//   DeviceListSnapshot  one change of the page (the delete confirmation
//                       moving between two rows) with 50 devices held: the
//                       50 rows projected (names, dates) and the snapshot
//                       copied by a listener, as the mirror's projection does
//   CopyFiftyDevices    a copy of the 50 DeviceInfo records
// The target is DeviceListSnapshot within 5x of CopyFiftyDevices. Compare
// the medians: `--benchmark_repetitions=9`.
#include <benchmark/benchmark.h>

#include <vector>

#include "app/ui/account/device_list_controller.h"
#include "testing/state_fixture.h"

namespace device_list_bench {

using namespace talpex;

Json fiftyDevices() {
  Json list = Json::array();
  for (int i = 0; i < 50; ++i) {
    list.push_back(Json{{"hwid", "hwid-" + std::to_string(i)},
                        {"deviceModel", "Workstation " + std::to_string(i)},
                        {"platform", "linux"},
                        {"osVersion", "Debian 12"},
                        {"createdAt", "2025-03-07T10:00:00Z"}});
  }
  return list;
}

// The controller over the state container's real parts, loaded once.
struct DeviceRig {
  DeviceRig() {
    sf.backend().route("GET", "/devices", [](const testkit::FakeBackend::Request&, const testkit::FakeBackend::Params&) {
      return testkit::FakeBackend::envelope(200, "ok", Json{{"devices", fiftyDevices()}});
    });
    controller = DeviceListController::create({.state = &sf.container()});
    sf.run(controller->loadDevices());
    listening = controller->snapshot().listen(
        [this](const DeviceListSnapshot&, const DeviceListSnapshot& next) { copy = next; });
    for (const auto& d : fiftyDevices()) devices.push_back(DeviceInfo::fromJson(d));
  }
  ~DeviceRig() { controller->detach(); }

  testkit::StateFixture sf;
  std::shared_ptr<DeviceListController> controller;
  ListenHandle listening;
  DeviceListSnapshot copy;
  std::vector<DeviceInfo> devices;
};

DeviceRig& rig() {
  static DeviceRig r;
  return r;
}

void DeviceListSnapshotBench(benchmark::State& state) {
  auto& r = rig();
  bool odd = false;
  for (auto _ : state) {
    r.controller->askDelete(odd ? "hwid-1" : "hwid-2");
    odd = !odd;
    benchmark::DoNotOptimize(r.copy.rows.data());
  }
  if (r.copy.rows.size() != 50) state.SkipWithError("the list did not load");
}
BENCHMARK(DeviceListSnapshotBench)->Name("DeviceListSnapshot");

void CopyFiftyDevicesBench(benchmark::State& state) {
  auto& r = rig();
  for (auto _ : state) {
    std::vector<DeviceInfo> copy = r.devices;
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(CopyFiftyDevicesBench)->Name("CopyFiftyDevices");

}  // namespace device_list_bench
