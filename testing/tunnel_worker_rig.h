#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/core/ipc/windows_service_manager.h"
#include "app/features/vpn/providers/vpn_service.h"
#include "testing/fake_core_script_client.h"
#include "testing/scoped_environment.h"
#include "testing/temp_dir.h"
#include "testing/worker_layout.h"

namespace talpex::testkit {

// The real worker side in a temp folder: copies of svc_host and
// TalpexService, with the fake core beside them as `xray`, and the run and
// log folders inside (TALPEX_RUN_DIR, TALPEX_LOG_DIR). The host is started by
// the service starter's direct launch (no system bus), the core by the
// worker on a start command; the core's script socket reaches it through
// the environment both pass on. The core binds the product's fixed ports:
// construct the rig after net_namespace::enterPrivate().
class TunnelWorkerRig {
 public:
  TunnelWorkerRig();
  // Ends the host, and with it the worker and the core.
  ~TunnelWorkerRig();
  TunnelWorkerRig(const TunnelWorkerRig&) = delete;
  TunnelWorkerRig& operator=(const TunnelWorkerRig&) = delete;

  std::string socketPath() const { return _layout.socketPath(); }
  // The direct-launch starter over this folder.
  std::shared_ptr<const WindowsServiceManager> starter() const;
  // The bridge's collaborators over this rig: its socket and starter, the
  // desktop proxy with its snapshot in the rig's folder, quiet consoles.
  VpnService::Collaborators collaborators(VpnCore& core, NodeTelemetry& telemetry) const;
  // The running core's script (only while a core runs).
  FakeCoreScriptClient& core() { return _core; }
  // Processes now running the copied core, or the copied host.
  std::vector<pid_t> corePids() const { return _layout.corePids(); }
  std::vector<pid_t> hostPids() const { return _layout.hostPids(); }
  const TempDir& dir() const { return _dir; }

  // SIGTERM to the host; waits (up to 15 s) until host, worker and core are gone.
  void endHost();

 private:
  TempDir _dir{"talpex-rig"};
  WorkerLayout _layout{_dir.path()};
  FakeCoreScriptClient _core;
  // The variables the rig sets, for its life.
  ScopedEnvironment _environment;
};

}  // namespace talpex::testkit
