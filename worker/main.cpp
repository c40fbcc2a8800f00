// TalpexService: the Linux stand-in of the tunnel worker.
#include <malloc.h>

#include <iostream>
#include <optional>
#include <string_view>

#include "app/platform/linux/daemon_setup.h"
#include "app/platform/platform.h"
#include "build_settings.h"
#include "worker/stand_in_worker.h"

namespace {

// Root's core reads the rule data where the release installs it, the folder
// the desktop program copies its own from. `--rules <folder>` moves it for
// whoever runs the worker by hand (the tests); svc_host passes no argument,
// and the folder named is checked as the installed one is.
std::optional<std::filesystem::path> rulesFolder(int argc, char** argv) {
  if (argc == 1) return std::filesystem::path(talpex::build_settings::installAssetDir) / "assets" / "rules";
  if (argc == 3 && std::string_view(argv[1]) == "--rules" && std::filesystem::path(argv[2]).is_absolute()) {
    return argv[2];
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  namespace setup = talpex::daemon_setup;
  const auto rules = rulesFolder(argc, argv);
  if (!rules) {
    std::cerr << "TalpexService: usage: TalpexService [--rules <absolute folder>]\n";
    return 2;
  }
  // What a request costs is bounded per request and large ones are parsed
  // one at a time (StandInWorker); the heap must not multiply that. One
  // arena for all threads: the next parse reuses what the last one freed,
  // where an arena per connection thread would keep a freed tree each. And
  // a fixed mmap threshold: a request's buffers (up to its 4 MiB) go back to
  // the system when freed, where a threshold that rose after the first such
  // free would keep them in the heap.
  ::mallopt(M_ARENA_MAX, 1);
  ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  // Signals are taken by one thread with sigwait; block them before any thread starts.
  setup::blockStopSignals();
  const auto& folders = talpex::platform::folders();
  talpex::StandInWorker::Places places{folders.workerRun(), folders.productLog(), setup::ownFolder(), *rules};
  try {
    talpex::StandInWorker worker(std::move(places));
    return worker.run();
  } catch (const std::exception& e) {
    std::cerr << "TalpexService: " << e.what() << "\n";
    return 1;
  }
}
