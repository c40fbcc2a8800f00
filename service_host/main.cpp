// svc_host: the service host. Runs the tunnel worker beside it for as long as
// the service runs (systemd unit TalpexService.service, Type=notify, started
// by its socket TalpexService.socket).
#include <systemd/sd-login.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "app/core/ipc/worker_contract.h"
#include "app/platform/linux/child_group.h"
#include "app/platform/linux/daemon_setup.h"
#include "app/platform/platform.h"
#include "service_host/service_host.h"
#include "service_host/session_logoff.h"

namespace {

// Whether systemd runs this process as the service's own unit (its cgroup
// says so), rather than a starter that launched it directly.
bool runAsTheUnit() {
  char* unit = nullptr;
  const bool ours = sd_pid_get_unit(0, &unit) >= 0 && unit && std::string(unit) == talpex::worker_contract::unitName;
  std::free(unit);
  return ours;
}

}  // namespace

int main() {
  namespace wc = talpex::worker_contract;
  namespace setup = talpex::daemon_setup;
  setup::blockStopSignals();
  setup::blockRestartSignal();
  talpex::ChildGroup::becomeSubreaper();

  const auto socket = talpex::platform::folders().workerRun() / wc::socketName;
  // Under the unit, a restart waits for the package's reload, which comes
  // once systemd has loaded the new unit; a direct launch has no unit to
  // wait for.
  const auto restarts = runAsTheUnit() ? talpex::ServiceHost::Restarts::onRequest
                                       : talpex::ServiceHost::Restarts::onRequestOrReplace;
  // Session logoffs are watched once the service runs (where there is a system bus).
  talpex::ServiceHost host(
      {setup::ownFolder(), socket}, [socket] { talpex::session_logoff::watch({.socketPath = socket.string()}); },
      restarts);

  std::thread signals([&host] {
    for (;;) {
      if (setup::awaitStopOrRestartSignal() != SIGUSR1) break;
      host.requestRestart();
    }
    host.requestStop();
  });
  signals.detach();
  // The outcome travels in the Stopped report (ERRNO); the process status
  // only tells systemd whether to start the service again.
  return host.exitStatus(host.run());
}
