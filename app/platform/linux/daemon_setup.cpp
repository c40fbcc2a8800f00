/*
 * Turns signals into return values: the block calls keep them pending until one thread collects
 * them with sigwait, so the reaction runs as ordinary code, not in a handler.
 */
#include "app/platform/linux/daemon_setup.h"

#include <pthread.h>

namespace talpex::daemon_setup {
namespace {

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  // A hang-up would otherwise end the daemon without its clean-up.
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void blockStopSignals() {
  const sigset_t set = stopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

int awaitStopSignal() {
  const sigset_t set = stopSignals();
  int sig = 0;
  sigwait(&set, &sig);
  return sig;
}

void blockRestartSignal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Needs both block calls made first: a SIGUSR1 left unblocked would take its default action and
// end the process instead of being returned here.
int awaitStopOrRestartSignal() {
  sigset_t set = stopSignals();
  sigaddset(&set, SIGUSR1);
  int sig = 0;
  sigwait(&set, &sig);
  return sig;
}

std::filesystem::path ownFolder() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self.parent_path();
}

}  // namespace talpex::daemon_setup
