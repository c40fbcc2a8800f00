#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/core/runtime/unique_fd.h"

namespace talpex {

// A child program in a session (and so a process group) of its own that
// dies with the thread that started it (PR_SET_PDEATHSIG), ended as a whole
// group. The Linux stand-in for a job object that kills its processes when
// closed. It has no controlling terminal, reads /dev/null and inherits no
// descriptor but its standard output and error (and the sockets it is
// handed).
//
// Start it from a thread that lives as long as the child should: the death
// signal follows the starting thread, not the process. Programs that use it
// make themselves child subreapers, so that orphaned grandchildren are
// reaped here and a group that is gone is really gone.
class ChildGroup {
 public:
  struct LaunchPlan {
    std::string program;            // absolute path, exec'd as is (and argv[0])
    // When set, the file run instead of `program`'s path (execveat), so
    // that a file checked by descriptor is the file run. A script keeps it
    // open across exec: its interpreter reads it as /dev/fd/<n>.
    int programFd = -1;
    std::vector<std::string> args;  // after argv[0] (= program)
    // The child's environment; nullopt = this process's own.
    std::optional<std::vector<std::string>> environment;
    std::optional<uid_t> uid;  // with gid: drop to this user before exec
    std::optional<gid_t> gid;
    int outputFd = -1;  // stdout and stderr, or the starter's when -1
    // When set, the cgroup.procs of the child's own cgroup (CgroupSubtree::
    // make): the child moves itself there first, before anything else, so
    // that all it starts stays in that cgroup.
    int cgroupProcsFd = -1;
    // Listening sockets handed on as a service manager hands them
    // (sd_listen_fds): at descriptors 3, 4, ... in this order, named by
    // LISTEN_FDS (their count) and LISTEN_PID (the child's own pid, known
    // only after the fork) in the child's environment, which keeps no other
    // LISTEN_ variable. At most kMaxListenFds.
    std::vector<int> listenFds;
  };
  static constexpr std::size_t kMaxListenFds = 8;

  ChildGroup() = default;
  ~ChildGroup() = default;
  ChildGroup(ChildGroup&& other) noexcept;
  ChildGroup& operator=(ChildGroup&& other) noexcept;
  ChildGroup(const ChildGroup&) = delete;
  ChildGroup& operator=(const ChildGroup&) = delete;

  // Forks, sets up the session, the streams and the death signal (the
  // child checks that its parent is still the starter; both again after a
  // switch of user, which clears the signal), then execs. An exec failure gives its
  // errno as `error` and an empty group.
  static ChildGroup start(const LaunchPlan& plan, int& error);

  bool valid() const { return _pid > 0; }
  pid_t pid() const { return _pid; }
  // A descriptor that turns readable once the leader has ended (a pidfd),
  // for a wait in poll(); -1 without a group or where the kernel has none.
  int leaderEndFd() const { return _endFd.get(); }

  // Reaps what has ended; true while the group's leader runs.
  bool leaderRunning();
  // The leader's exit code once it ended: its code, or 128 + the signal.
  std::optional<int> exitCode() const { return _exitCode; }
  // True when no process of the group is left (reaps on the way).
  bool gone();
  void signal(int sig) const;
  // SIGTERM to the group, up to `grace` for it to end, then SIGKILL and up
  // to 2 s more until it is gone.
  void end(std::chrono::milliseconds grace);

  // Makes this process the reaper of its orphaned descendants.
  static void becomeSubreaper();
  // The children of `parent` that have not ended (zombies left out).
  static std::vector<pid_t> liveChildrenOf(pid_t parent);
  // Ends every child this process has now, the orphans it adopted as a
  // subreaper too (SIGTERM, up to `grace`, then SIGKILL and up to 2 s
  // more), and reaps them. For a subreaper's last step, once its own
  // groups are ended.
  static void endAdopted(std::chrono::milliseconds grace);
  // Reaps the children of this process as they end, for up to `limit`,
  // and kills none; true once none is left. For children that were all
  // told to end already (a cgroup's end), which end within moments.
  static bool reapAdopted(std::chrono::milliseconds limit);

 private:
  void _reap();

  pid_t _pid = -1;
  std::optional<int> _exitCode;
  UniqueFd _endFd;
};

}  // namespace talpex
