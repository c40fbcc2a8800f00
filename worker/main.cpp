// TalpexService: the Linux stand-in of the tunnel worker.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "app/core/ipc/worker_contract.h"
#include "worker/stand_in_worker.h"

namespace {

std::filesystem::path fromEnvironment(std::string_view name, std::string_view fallback) {
  const char* value = std::getenv(std::string(name).c_str());
  return value && *value ? std::filesystem::path(value) : std::filesystem::path(fallback);
}

}  // namespace

int main() {
  namespace wc = talpex::worker_contract;
  // Signals are taken by one thread with sigwait; block them before any thread starts.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  talpex::StandInWorker::Places places{fromEnvironment(wc::runDirVariable, wc::defaultRunDir),
                                       fromEnvironment(wc::logDirVariable, wc::defaultLogDir),
                                       self.parent_path()};
  try {
    talpex::StandInWorker worker(std::move(places));
    return worker.run();
  } catch (const std::exception& e) {
    std::cerr << "TalpexService: " << e.what() << "\n";
    return 1;
  }
}
