// svc_host: the service host. Runs the tunnel worker beside it for as long as
// the service runs (systemd unit TalpexService.service, Type=notify).
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/core/ipc/worker_contract.h"
#include "app/platform/linux/child_group.h"
#include "service_host/service_host.h"
#include "service_host/session_logoff.h"

int main() {
  namespace wc = talpex::worker_contract;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  talpex::ChildGroup::becomeSubreaper();

  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  const char* runDir = std::getenv(std::string(wc::runDirVariable).c_str());
  std::filesystem::path run = runDir && *runDir ? runDir : std::string(wc::defaultRunDir);
  const std::filesystem::path socket = run / wc::socketName;
  // Session logoffs are watched once the service runs (where there is a system bus).
  talpex::ServiceHost host({ec ? std::filesystem::path() : self.parent_path(), socket},
                           [socket] { talpex::session_logoff::watch({.socketPath = socket.string()}); });

  std::thread signals([&host, set] {
    int sig = 0;
    sigwait(&set, &sig);
    host.requestStop();
  });
  signals.detach();
  // Exit 0 like a service whose dispatcher ran: the outcome travels in the
  // Stopped report (ERRNO), the process status is the service-specific code.
  host.run();
  return 0;
}
