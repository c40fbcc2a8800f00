#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/core/ipc/unix_socket.h"
#include "app/core/runtime/json_read.h"
#include "app/core/runtime/unique_fd.h"
#include "app/platform/linux/cgroup_subtree.h"
#include "app/platform/linux/child_group.h"
#include "app/platform/linux/pinned_folder.h"
#include "worker/connection_cap.h"
#include "worker/core_ports.h"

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
    std::filesystem::path ownDir;   // xray
    std::filesystem::path rulesDir;  // the installed rule data a root caller's core reads
  };

  // What one request may cost. A configuration of 1,000 nodes is about
  // 1 MB, 95,000 values and names, and no object of more than a dozen
  // members; a parsed value takes up to 30 times its bytes.
  static constexpr std::size_t kMaxRequestBytes = 4u * 1024u * 1024u;
  static constexpr json_read::Bounds kRequestBounds{.depth = 64, .values = 256u * 1024u, .members = 1024};
  // Requests above this many bytes are parsed one at a time, so that at
  // most one large tree is alive; smaller ones (status, stop, a start of a
  // few dozen nodes) never wait behind them.
  static constexpr std::size_t kSmallRequestBytes = 64u * 1024u;
  // Connections served at once: of all callers but root, of one such uid,
  // and root's own places (the logoff stop, root's status), which no other
  // uid can take. More are closed at once, unless a read of a uid holding
  // more is cut for them (ConnectionCap).
  static constexpr std::size_t kMaxConnections = 32;
  static constexpr std::size_t kMaxConnectionsPerUser = 4;
  static constexpr std::size_t kRootConnections = 4;
  // A frame's 4 count bytes come at once from any client: a connection that
  // sends none gives its place back soon. The rest of the request has longer.
  static constexpr std::chrono::seconds kCountLimit{3};
  static constexpr std::chrono::seconds kRequestLimit{30};
  // The variable the service's unit sets beside Delegate=yes: this value
  // says the worker's own cgroup is its to manage, so each core gets a
  // cgroup of its own below it.
  static constexpr const char* kCgroupsVariable = "TALPEX_CORE_CGROUPS";
  static constexpr const char* kCgroupsDelegated = "delegated";

  explicit StandInWorker(Places places);

  // Serves until a stop signal (which the caller has blocked), then ends
  // the core. Returns the process's exit code. Throws Error when the run
  // folder is unsafe (another user's, writable by others, a link).
  int run();

 private:
  using Job = std::function<void()>;

  // A start as the run() thread carries it out: the configuration already
  // pinned and written out compactly, its tree gone.
  struct StartPlan {
    std::string configText;
    std::vector<core_ports::Port> ports;  // the API's first
    uid_t uid = 0;
    gid_t gid = 0;
  };

  // A request as the worker acts on it: its command and a start's plan.
  struct Request {
    std::string cmd;
    std::optional<StartPlan> start;
  };

  void _acceptLoop(int listener);
  void _serve(UniqueFd connection, ConnectionCap::Place& place, const unix_socket::Peer& peer);
  Json _dispatch(std::string payload, const unix_socket::Peer& peer);
  // Parses within kRequestBounds (a large request under _largeRequests)
  // and plans a start; the tree is gone when it returns.
  Request _read(std::string payload, const unix_socket::Peer& peer);
  StartPlan _planStart(Json config, const unix_socket::Peer& peer) const;
  // Runs a job on the run() thread and waits for it.
  Json _onMainThread(std::function<Json()> job);
  // Queues a job for the run() thread; false once the worker is stopping.
  bool _post(Job job);

  // While a user's core runs, only they and root may start or stop.
  bool _heldByAnother(uid_t uid);
  Json _start(const StartPlan& plan);
  // The core opened by descriptor once it and, for a root caller, the rule
  // data passed; an empty descriptor when it is missing. Throws Error when
  // either is unsafe.
  UniqueFd _openCore(uid_t caller) const;
  // The caller's core log, begun afresh in the checked log folder; its
  // descriptor becomes the core's standard output and error.
  UniqueFd _openCoreLog(uid_t uid, gid_t gid) const;
  Json _stop(uid_t uid);
  Json _status();
  // Whether the core runs (reaping it when it ended); once it ended on its
  // own, its configuration (the user's credentials) goes. Under _coreLock.
  bool _coreRunning();
  // Ends the core, every process that came from it (its cgroup, or the
  // sweep of this process's children) and its configuration. On the run()
  // thread.
  void _endCore();
  // _endCore() of core `generation` once its leader has ended, unless
  // another core came since.
  void _endEndedCore(std::uint64_t generation);
  // Until every port of the plan is the core's; throws Error when another
  // program holds one, the core ends first, or 10 s pass.
  void _awaitPorts(const StartPlan& start, const std::set<std::uint64_t>& before);
  // The running core's verdict for a status: none while its ports are its
  // own, else the error to answer once the core is stopped.
  std::optional<std::string> _portsLost();
  // Watches the running core's end (its pidfd), so that a core that died
  // on its own is cleaned up without a request. Own thread.
  void _watchCores();
  void _wakeWatcher() const;
  void _openCgroups();

  Places _places;
  std::optional<PinnedFolder> _configFolder;  // run/worker/, from run() on
  ConnectionCap _connections{kMaxConnections, kMaxConnectionsPerUser, kRootConnections};
  std::mutex _largeRequests;  // held while a large request is parsed and planned
  std::mutex _jobsLock;
  std::condition_variable _jobsReady;
  std::deque<Job> _jobs;
  bool _stopping = false;

  std::mutex _coreLock;  // the core, its owner and its status
  ChildGroup _core;
  std::optional<uid_t> _coreOwner;
  std::uint64_t _coreGeneration = 0;  // one more at each core started
  bool _coreReady = false;            // its ports were its own when its start was answered
  std::vector<core_ports::Port> _corePorts;
  std::set<std::uint64_t> _portsBefore;  // listeners at its ports before it started
  std::optional<std::string> _coreCgroup;

  std::optional<CgroupSubtree> _cgroups;  // the delegated subtree, when the unit gave one
  std::uint64_t _cgroupsMade = 0;
  UniqueFd _watcherWake;  // an eventfd: a core started, or the worker stops
};

}  // namespace talpex
