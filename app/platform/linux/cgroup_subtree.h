#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/runtime/unique_fd.h"

namespace talpex {

// A cgroup subtree handed to this process to manage (systemd's Delegate=),
// in which each child program gets a cgroup of its own. Whatever the child
// starts, in whatever session or process group, stays in that cgroup (only
// whoever may write in the subtree can move it out), so ending the cgroup
// ends all that came from the child.
//
// The unified hierarchy (cgroup v2) where this process has a cgroup of its
// own there, else the legacy name=systemd one (a v1 or hybrid host, which
// has no cgroup.kill): the same folder layout, ended by the same calls.
class CgroupSubtree {
 public:
  struct Place {
    std::filesystem::path folder;  // the subtree's own cgroup folder
    bool unified = false;          // cgroup v2, else name=systemd
    bool operator==(const Place&) const = default;
  };

  // Where the cgroup of the process whose /proc/<pid>/cgroup and mountinfo
  // these are lies: in the unified hierarchy when it has a cgroup there and
  // the hierarchy is mounted, else in the name=systemd one; none in the root
  // cgroup of both (which belongs to the machine's manager).
  static std::optional<Place> placeOf(std::string_view cgroups, std::string_view mountinfo);

  // The subtree at `place`; none when this process cannot make cgroups in it
  // (the folder missing, or read-only to it). `why` says why not.
  static std::optional<CgroupSubtree> open(const Place& place, std::string& why);
  // open() of this process's own cgroup.
  static std::optional<CgroupSubtree> own(std::string& why);

  CgroupSubtree(CgroupSubtree&&) noexcept = default;
  CgroupSubtree& operator=(CgroupSubtree&&) noexcept = default;

  // A new cgroup `name` in the subtree, its cgroup.procs open for writing
  // (close-on-exec): a child that writes "0" there moves itself in
  // (ChildGroup::LaunchPlan::cgroupProcsFd). Throws Error when it cannot be
  // made. A name is one path component, never "." or "..".
  UniqueFd make(const std::string& name) const;
  // Ends every process in cgroup `name` (cgroup.kill where the kernel has
  // it, else SIGKILL to each one listed until none is left) and removes it,
  // within `limit`. True when it is gone, or was not there; false at once
  // for a name that is not one of a cgroup below (".", "..", a path), so
  // that nothing above the subtree is ever ended.
  bool end(const std::string& name, std::chrono::milliseconds limit) const;
  // end() of every cgroup in the subtree whose name begins with `prefix`.
  void endAll(std::string_view prefix, std::chrono::milliseconds limit) const;

  const Place& place() const { return _place; }

 private:
  CgroupSubtree(Place place, UniqueFd folder) : _place(std::move(place)), _folder(std::move(folder)) {}

  Place _place;
  UniqueFd _folder;
};

}  // namespace talpex
