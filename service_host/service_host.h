#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "app/core/runtime/unique_fd.h"
#include "app/platform/linux/child_group.h"
#include "service_host/service_status.h"

namespace talpex {

// The service's life cycle: start the worker beside this program, wait until
// it serves its socket, run until a stop signal or the worker's end, then end
// the worker's whole group and every orphan this process adopted, and report
// the outcome (Windows' exit codes).
class ServiceHost {
 public:
  static constexpr int kAborted = 995;         // stopped while starting
  static constexpr int kRequestTimeout = 1053;  // socket not ready in time
  static constexpr int kProcessAborted = 1067;  // worker ended with code 0
  static constexpr std::chrono::milliseconds kReadyLimit{15'000};
  static constexpr std::chrono::milliseconds kPass{100};
  static constexpr std::chrono::milliseconds kWorkerGrace{3'000};
  // Once an upgrade replaced the program while a core runs, how often the
  // host looks whether one still does.
  static constexpr std::chrono::milliseconds kUpgradeLook{2'000};
  // The process's status when it ended for an upgrade: the unit starts it
  // again for this status (RestartForceExitStatus=).
  static constexpr int kRestartStatus = 75;

  struct Places {
    std::filesystem::path ownDir;      // holds TalpexService
    std::filesystem::path socketPath;  // the worker's socket
  };

  // Called once the service runs (the logoff watcher starts there).
  using OnRunning = std::function<void()>;

  explicit ServiceHost(Places places, OnRunning onRunning = {});

  // Runs the life cycle on the calling thread (the worker's death signal
  // follows it) and returns the outcome's exit code.
  int run();
  // From any thread: SIGTERM/SIGINT.
  void requestStop();
  // The process's exit status for run()'s outcome: 0 when it was stopped,
  // kRestartStatus when it ended for an upgrade, 1 on a failure (which the
  // unit restarts, Restart=on-failure).
  int exitStatus(int code) const;

 private:
  int _startWorker();
  // 0 when ready; otherwise the outcome's code.
  int _awaitReady();
  int _awaitEnd();
  // Whether a stop was requested within `limit` (none: until one is, or,
  // with `worker`, until the worker's leader ends, or `alsoFd` turns
  // readable, whichever comes first).
  bool _waitStop(std::optional<std::chrono::milliseconds> limit, const ChildGroup* worker = nullptr, int alsoFd = -1);
  // Watches the folder of the programs for an upgrade that replaces them.
  void _watchProgramFolder();
  // Whether anything changed in that folder since the last look (drains the watch).
  bool _programFolderChanged();
  bool _ready();

  Places _places;
  OnRunning _onRunning;
  ServiceStatus _status;
  ChildGroup _worker;
  // Readable once a stop was requested (an eventfd, never drained): one
  // poll() waits for it and the worker's end together.
  UniqueFd _stop;
  std::atomic<bool> _running{false};
  UniqueFd _programFolder;  // inotify
  bool _replaced = false;
};

}  // namespace talpex
