#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "app/core/ipc/unix_socket.h"
#include "app/core/runtime/json_read.h"
#include "app/core/runtime/unique_fd.h"
#include "app/platform/linux/child_group.h"
#include "worker/connection_cap.h"
#include "worker/pinned_folder.h"

namespace talpex {

// The Linux stand-in of the tunnel worker: serves start, stop and status on
// its socket and runs the proxy core beside it in system-proxy mode (it
// brings up no tunnel adapter). Start and stop run one at a time on the
// thread that calls run(): the core's death signal follows that thread.
class StandInWorker {
 public:
  struct Places {
    std::filesystem::path runDir;   // socket and worker/ config folder
    std::filesystem::path logDir;   // the core's error logs
    std::filesystem::path ownDir;   // xray and rules/
  };

  static constexpr std::size_t kMaxRequestBytes = 16u * 1024u * 1024u;
  // Connections served at once, in all and of one uid; more are closed at once.
  static constexpr std::size_t kMaxConnections = 32;
  static constexpr std::size_t kMaxConnectionsPerUser = 4;

  explicit StandInWorker(Places places);

  // Serves until a stop signal (which the caller has blocked), then ends
  // the core. Returns the process's exit code. Throws Error when the run
  // folder is unsafe (another user's, writable by others, a link).
  int run();

 private:
  using Job = std::function<void()>;

  void _acceptLoop(int listener);
  void _serve(UniqueFd connection, const unix_socket::Peer& peer);
  Json _dispatch(const Json& request, const unix_socket::Peer& peer);
  // Runs a job on the run() thread and waits for it.
  Json _onMainThread(std::function<Json()> job);

  // While a user's core runs, only they and root may start or stop.
  bool _heldByAnother(uid_t uid);
  Json _start(const Json& config, uid_t uid, gid_t gid);
  Json _stop(uid_t uid);
  Json _status();
  void _endCore();
  void _waitForApi(const std::string& host, std::uint16_t port);

  Places _places;
  std::optional<PinnedFolder> _configFolder;  // run/worker/, from run() on
  ConnectionCap _connections{kMaxConnections, kMaxConnectionsPerUser};
  std::mutex _jobsLock;
  std::condition_variable _jobsReady;
  std::deque<Job> _jobs;
  bool _stopping = false;

  std::mutex _coreLock;  // the core, its owner and its status
  ChildGroup _core;
  std::optional<uid_t> _coreOwner;
};

}  // namespace talpex
