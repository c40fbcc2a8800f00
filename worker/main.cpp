// TalpexService: the Linux stand-in of the tunnel worker.
#include <iostream>

#include "app/core/ipc/worker_contract.h"
#include "app/platform/linux/daemon_setup.h"
#include "worker/stand_in_worker.h"

int main() {
  namespace wc = talpex::worker_contract;
  namespace setup = talpex::daemon_setup;
  // Signals are taken by one thread with sigwait; block them before any thread starts.
  setup::blockStopSignals();
  talpex::StandInWorker::Places places{setup::folderFromEnvironment(wc::runDirVariable, wc::defaultRunDir),
                                       setup::folderFromEnvironment(wc::logDirVariable, wc::defaultLogDir),
                                       setup::ownFolder()};
  try {
    talpex::StandInWorker worker(std::move(places));
    return worker.run();
  } catch (const std::exception& e) {
    std::cerr << "TalpexService: " << e.what() << "\n";
    return 1;
  }
}
