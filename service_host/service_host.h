#pragma once

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core/ipc/notify_socket.h"
#include "app/core/runtime/unique_fd.h"
#include "app/platform/linux/child_group.h"
#include "service_host/service_status.h"

namespace talpex {

// The service's life cycle: start the worker beside this program (only a
// file that root, or this user, alone may change), wait until it serves its
// socket, run until a stop signal, a restart that is due or the worker's
// end, then end the worker's whole group and every orphan this process
// adopted, and report the outcome (Windows' exit codes).
class ServiceHost {
 public:
  static constexpr int kAborted = 995;         // stopped while starting
  static constexpr int kRequestTimeout = 1053;  // socket not ready in time
  static constexpr int kProcessAborted = 1067;  // worker ended with code 0
  static constexpr std::chrono::milliseconds kReadyLimit{15'000};
  static constexpr std::chrono::milliseconds kPass{100};
  static constexpr std::chrono::milliseconds kWorkerGrace{3'000};
  // Once a restart is due while a core runs, how often the host looks
  // whether one still does.
  static constexpr std::chrono::milliseconds kUpgradeLook{2'000};
  // The process's status when it ended for a restart from new files: the
  // unit starts it again for this status (RestartForceExitStatus=) and
  // counts it a success (SuccessExitStatus=).
  static constexpr int kRestartStatus = 75;
  // The Stopped report's code when the worker's program is not root's (or
  // this user's) alone, or the handed socket is not the worker's.
  static constexpr int kRefused = EACCES;

  struct Places {
    std::filesystem::path ownDir;      // holds TalpexService
    std::filesystem::path socketPath;  // the worker's socket
  };

  // What ends the host for a restart (kRestartStatus) once no core runs. A
  // restart request (the unit's reload, which the package asks for once
  // systemd has loaded its new unit) always does; where no unit runs the
  // host (a direct launch) nothing would ask, so its program replaced at
  // its path does too. A program removed and not replaced never does:
  // nothing could be started again from it.
  enum class Restarts { onRequest, onRequestOrReplace };

  // Called once the service runs (the logoff watcher starts there).
  using OnRunning = std::function<void()>;

  // Takes the worker's socket when a service manager handed one over (call
  // it before any thread starts).
  explicit ServiceHost(Places places, OnRunning onRunning = {}, Restarts restarts = Restarts::onRequestOrReplace);

  // Runs the life cycle on the calling thread (the worker's death signal
  // follows it) and returns the outcome's exit code.
  int run();
  // From any thread: SIGTERM/SIGINT.
  void requestStop();
  // From any thread: SIGUSR1, the unit's reload.
  void requestRestart();
  // The process's exit status for run()'s outcome: 0 when it was stopped,
  // kRestartStatus when it ended for an upgrade, 1 on a failure (which the
  // unit restarts, Restart=on-failure).
  int exitStatus(int code) const;

 private:
  int _startWorker();
  // The worker's environment: this process's, with NOTIFY_SOCKET the
  // host's own for the worker (the worker is not the service's main
  // process: its reports are not the starter's), or none.
  std::vector<std::string> _workerEnvironment() const;
  // 0 when ready; otherwise the outcome's code.
  int _awaitReady();
  int _awaitEnd();
  // Whether a stop was requested within `limit` (none: until one is, or,
  // with `worker`, until the worker's leader ends, or one of `also` turns
  // readable, whichever comes first).
  bool _waitStop(std::optional<std::chrono::milliseconds> limit, const ChildGroup* worker = nullptr,
                 const std::vector<int>& also = {});
  // Watches the folder of the programs for an upgrade that replaces them.
  void _watchProgramFolder();
  // Whether anything changed in that folder since the last look (drains the watch).
  bool _programFolderChanged();
  // Whether a restart was requested since the last look (drains the request).
  bool _restartRequested();
  // Why what happened since the last look makes a restart due, or null;
  // logs a request or a change it does not follow.
  const char* _restartDue();
  bool _ready();

  Places _places;
  OnRunning _onRunning;
  Restarts _restarts;
  ServiceStatus _status;
  ChildGroup _worker;
  // Readable once a stop was requested (an eventfd, never drained): one
  // poll() waits for it and the worker's end together.
  UniqueFd _stop;
  // Readable while a restart request waits to be seen (an eventfd).
  UniqueFd _restart;
  std::atomic<bool> _running{false};
  UniqueFd _programFolder;  // inotify
  bool _replaced = false;
  bool _removalNoted = false;
  // The listening socket a service manager handed over, which the worker
  // serves; or why the one handed was refused.
  UniqueFd _handed;
  std::string _handedRefusal;
  // Where a worker given the handed socket reports that it serves it.
  std::optional<NotifySocket> _workerNotify;
  bool _workerServes = false;
};

}  // namespace talpex
