#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace talpex::testkit {

// The worker side laid out in a folder as the product installs it: copies of
// svc_host and TalpexService, with the fake core beside them as `xray`, in
// bin/, and the run and log folders (TALPEX_RUN_DIR, TALPEX_LOG_DIR) beside
// bin/. The programs run from the copies, so they are found by path.
class WorkerLayout {
 public:
  // The programs the layout copies.
  struct Programs {
    std::filesystem::path host, worker, core;
    // The ones this build made.
    static Programs built();
    // A worker side's bin/ folder, or another that holds them by the same
    // names (svc_host, TalpexService, xray).
    static Programs in(const std::filesystem::path& folder);
  };

  // Copies the programs into `root`/bin (the folder must exist).
  explicit WorkerLayout(std::filesystem::path root, const Programs& programs = Programs::built());

  std::filesystem::path bin() const { return _root / "bin"; }
  std::filesystem::path runDir() const { return _root / "run"; }
  std::filesystem::path logDir() const { return _root / "log"; }
  std::filesystem::path hostProgram() const;
  std::string socketPath() const;
  // The variables that point the programs at the run and log folders.
  std::vector<std::pair<std::string, std::string>> environment() const;

  // Processes now running the copied host, worker or core.
  std::vector<pid_t> hostPids() const;
  std::vector<pid_t> workerPids() const;
  std::vector<pid_t> corePids() const;
  bool nothingRuns() const { return hostPids().empty() && workerPids().empty() && corePids().empty(); }

 private:
  std::filesystem::path _root;
};

}  // namespace talpex::testkit
