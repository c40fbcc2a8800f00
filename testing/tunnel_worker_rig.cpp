/*
 * Sets up the environment a real service host needs in a temp folder and hands out collaborators
 * that point at it. The constructor sets the variables before a host can be started through
 * starter, since the processes inherit them. The destructor ends the host while the members still
 * exist, so the temp folder is removed after the wait.
 */
#include "testing/tunnel_worker_rig.h"

#include <signal.h>

#include <chrono>
#include <thread>

namespace talpex::testkit {
namespace {

constexpr auto kEndLimit = std::chrono::seconds(15);

}  // namespace

TunnelWorkerRig::TunnelWorkerRig() : _core(_dir.file("core-script.sock")) {
  for (const auto& [name, value] : _layout.environment()) _environment.set(name, value);
  _environment.set(FakeCoreScriptClient::kVariable, _core.socketPath());
  // No system bus: the starter launches svc_host itself.
  _environment.set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + _dir.file("no_bus"));
}

TunnelWorkerRig::~TunnelWorkerRig() { endHost(); }

std::shared_ptr<const WindowsServiceManager> TunnelWorkerRig::starter() const {
  return std::make_shared<const WindowsServiceManager>(
      WindowsServiceManager::Options{.programDir = _layout.bin(), .socketPath = socketPath(), .notifyParent = _dir.path()});
}

VpnService::Collaborators TunnelWorkerRig::collaborators(VpnCore& core, NodeTelemetry& telemetry) const {
  VpnService::Collaborators c;
  // The core and the telemetry are held as plain pointers, so the caller must keep both alive as
  // long as the collaborators are used.
  c.core = &core;
  c.pipe = std::make_shared<const NamedPipeClient>(socketPath());
  c.services = starter();
  c.proxy = std::make_shared<WindowsSystemProxy>(
      Clock::system(), WindowsSystemProxy::Options{.settings = {}, .snapshotFile = _dir / "system-proxy.json",
                                                   .console = [](std::string_view) {}});
  c.telemetry = &telemetry;
  c.console = [](std::string_view) {};
  return c;
}

void TunnelWorkerRig::endHost() {
  // The host outlives its starter by design (its own session); it ends the
  // worker's group, which ends the core, before it goes.
  for (const pid_t pid : hostPids()) ::kill(pid, SIGTERM);
  // Polls every 20 ms and gives up quietly after 15 s; with nothing running it returns at once.
  const auto end = std::chrono::steady_clock::now() + kEndLimit;
  while (std::chrono::steady_clock::now() < end && !_layout.nothingRuns()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace talpex::testkit
