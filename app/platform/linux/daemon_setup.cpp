#include "app/platform/linux/daemon_setup.h"

#include <pthread.h>

#include <cstdlib>
#include <string>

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

std::filesystem::path ownFolder() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self.parent_path();
}

std::filesystem::path folderFromEnvironment(std::string_view variable, std::string_view fallback) {
  const char* value = std::getenv(std::string(variable).c_str());
  return value && *value ? std::filesystem::path(value) : std::filesystem::path(fallback);
}

}  // namespace talpex::daemon_setup
