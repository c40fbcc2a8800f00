#include "testing/tunnel_worker_rig.h"

#include <signal.h>

#include <chrono>
#include <thread>

#include "app/core/ipc/worker_contract.h"
#include "testing/child_process.h"
#include "testing/fake_core_fixture.h"

namespace talpex::testkit {
namespace {

namespace fs = std::filesystem;
namespace wc = worker_contract;

constexpr auto kEndLimit = std::chrono::seconds(15);

}  // namespace

TunnelWorkerRig::TunnelWorkerRig() : _core(_dir.file("core-script.sock")) {
  fs::create_directories(_bin());
  fs::create_directories(_dir / "run");
  fs::copy_file(TALPEX_SVC_HOST_PROGRAM, _bin() / wc::hostProgram);
  fs::copy_file(TALPEX_WORKER_PROGRAM, _bin() / wc::workerProgram);
  fs::copy_file(FakeCoreFixture::program(), _bin() / "xray");
  _setenv(std::string(wc::runDirVariable), (_dir / "run").string());
  _setenv(std::string(wc::logDirVariable), (_dir / "log").string());
  _setenv(FakeCoreScriptClient::kVariable, _core.socketPath());
  // No system bus: the starter launches svc_host itself.
  _setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + _dir.file("no_bus"));
}

TunnelWorkerRig::~TunnelWorkerRig() { endHost(); }

void TunnelWorkerRig::_setenv(const std::string& name, const std::string& value) {
  _environment.push_back(std::make_unique<ScopedVariable>(name, value));
}

std::shared_ptr<const WindowsServiceManager> TunnelWorkerRig::starter() const {
  return std::make_shared<const WindowsServiceManager>(
      WindowsServiceManager::Options{.programDir = _bin(), .socketPath = socketPath(), .notifyParent = _dir.path()});
}

VpnService::Collaborators TunnelWorkerRig::collaborators(VpnCore& core, NodeTelemetry& telemetry) const {
  VpnService::Collaborators c;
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

std::vector<pid_t> TunnelWorkerRig::corePids() const { return pidsRunning(_bin() / "xray"); }
std::vector<pid_t> TunnelWorkerRig::hostPids() const { return pidsRunning(_bin() / wc::hostProgram); }

void TunnelWorkerRig::endHost() {
  // The host outlives its starter by design (its own session); it ends the
  // worker's group, which ends the core, before it goes.
  for (const pid_t pid : hostPids()) ::kill(pid, SIGTERM);
  const auto end = std::chrono::steady_clock::now() + kEndLimit;
  while (std::chrono::steady_clock::now() < end &&
         !(hostPids().empty() && corePids().empty() && pidsRunning(_bin() / wc::workerProgram).empty())) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace talpex::testkit
