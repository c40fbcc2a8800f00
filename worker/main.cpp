// TalpexService: the Linux stand-in of the tunnel worker.
#include <iostream>

#include "app/platform/linux/daemon_setup.h"
#include "app/platform/platform.h"
#include "worker/stand_in_worker.h"

int main() {
  namespace setup = talpex::daemon_setup;
  // Signals are taken by one thread with sigwait; block them before any thread starts.
  setup::blockStopSignals();
  const auto& folders = talpex::platform::folders();
  talpex::StandInWorker::Places places{folders.workerRun(), folders.productLog(), setup::ownFolder()};
  try {
    talpex::StandInWorker worker(std::move(places));
    return worker.run();
  } catch (const std::exception& e) {
    std::cerr << "TalpexService: " << e.what() << "\n";
    return 1;
  }
}
