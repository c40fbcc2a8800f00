#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "app/core/runtime/json_read.h"
#include "app/platform/linux/child_group.h"
#include "app/core/runtime/unique_fd.h"

namespace talpex {

// The Linux stand-in of the tunnel worker: serves start, stop and status on
// its socket and runs the proxy core beside it in system-proxy mode (it
// brings up no tunnel adapter). Start and stop run one at a time on the
// thread that calls run(): the core's death signal follows that thread.
class StandInWorker {
 public:
  struct Places {
    std::filesystem::path runDir;   // socket and worker/ config folder
    std::filesystem::path logDir;   // the core's error log
    std::filesystem::path ownDir;   // xray and rules/
  };

  static constexpr std::size_t kMaxRequestBytes = 16u * 1024u * 1024u;

  explicit StandInWorker(Places places);

  // Serves until SIGTERM or SIGINT (which the caller has blocked), then ends
  // the core. Returns the process's exit code.
  int run();

 private:
  using Job = std::function<void()>;

  void _acceptLoop(int listener);
  void _serve(UniqueFd connection);
  Json _dispatch(const Json& request, uid_t peerUid, gid_t peerGid);
  // Runs a job on the run() thread and waits for it.
  Json _onMainThread(std::function<Json()> job);

  Json _start(const Json& config, uid_t uid, gid_t gid);
  Json _stop();
  Json _status();
  void _endCore();
  void _prepareCoreLog(uid_t uid, gid_t gid);
  void _waitForApi(const std::string& host, std::uint16_t port);

  std::filesystem::path _configFolder() const { return _places.runDir / "worker"; }
  std::filesystem::path _configFile() const { return _configFolder() / "core-config.json"; }

  Places _places;
  std::mutex _jobsLock;
  std::condition_variable _jobsReady;
  std::deque<Job> _jobs;
  bool _stopping = false;

  std::mutex _coreLock;  // the core and its status
  ChildGroup _core;
};

}  // namespace talpex
