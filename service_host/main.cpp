// svc_host: the service host. Runs the tunnel worker beside it for as long as
// the service runs (systemd unit TalpexService.service, Type=notify).
#include <thread>

#include "app/core/ipc/worker_contract.h"
#include "app/platform/linux/child_group.h"
#include "app/platform/linux/daemon_setup.h"
#include "app/platform/platform.h"
#include "service_host/service_host.h"
#include "service_host/session_logoff.h"

int main() {
  namespace wc = talpex::worker_contract;
  talpex::daemon_setup::blockStopSignals();
  talpex::ChildGroup::becomeSubreaper();

  const auto socket = talpex::platform::folders().workerRun() / wc::socketName;
  // Session logoffs are watched once the service runs (where there is a system bus).
  talpex::ServiceHost host({talpex::daemon_setup::ownFolder(), socket},
                           [socket] { talpex::session_logoff::watch({.socketPath = socket.string()}); });

  std::thread signals([&host] {
    talpex::daemon_setup::awaitStopSignal();
    host.requestStop();
  });
  signals.detach();
  // The outcome travels in the Stopped report (ERRNO); the process status
  // only tells systemd whether to start the service again.
  return host.exitStatus(host.run());
}
