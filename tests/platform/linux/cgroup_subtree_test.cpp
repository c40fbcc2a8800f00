// Where a process's own cgroup lies, from its /proc/<pid>/cgroup and
// mountinfo, on the hosts a service meets.
#include "app/platform/linux/cgroup_subtree.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace talpex {
namespace cgroup_subtree_test {
namespace {

using Place = CgroupSubtree::Place;

const std::string kUnit = "/system.slice/TalpexService.service";

// mountinfo lines: id, parent, device, root, mount point, options - type, source, super options.
std::string mount(const std::string& root, const std::string& at, const std::string& type, const std::string& super) {
  return "30 25 0:26 " + root + " " + at + " rw,nosuid,nodev,noexec,relatime shared:4 - " + type + " cgroup " + super + "\n";
}
const std::string kProc = "22 28 0:5 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n";
const std::string kUnified = mount("/", "/sys/fs/cgroup", "cgroup2", "rw,nsdelegate,memory_recursiveprot");
const std::string kHybridUnified = mount("/", "/sys/fs/cgroup/unified", "cgroup2", "rw");
const std::string kNamedSystemd = mount("/", "/sys/fs/cgroup/systemd", "cgroup", "rw,xattr,name=systemd");
const std::string kMemory = mount("/", "/sys/fs/cgroup/memory", "cgroup", "rw,memory");

TEST(CgroupSubtree, TheOwnCgroupIsFoundOnEveryKindOfHost) {
  struct Case {
    std::string name, cgroups, mountinfo;
    std::optional<Place> place;
  };
  const std::string hybridCgroups = "9:name=systemd:" + kUnit + "\n4:memory:/\n0::" + kUnit + "\n";
  const std::vector<Case> cases = {
      {"cgroup v2", "0::" + kUnit + "\n", kProc + kUnified, Place{"/sys/fs/cgroup" + kUnit, true}},
      // The unified hierarchy beside the v1 ones: it has cgroup.kill.
      {"hybrid", hybridCgroups, kProc + kMemory + kHybridUnified + kNamedSystemd,
       Place{"/sys/fs/cgroup/unified" + kUnit, true}},
      // Legacy: no cgroup2 mounted, the default hierarchy's line is the root's.
      {"legacy", "9:name=systemd:" + kUnit + "\n4:memory:/system.slice\n0::/\n", kProc + kMemory + kNamedSystemd,
       Place{"/sys/fs/cgroup/systemd" + kUnit, false}},
      {"legacy, no line for the default hierarchy", "1:name=systemd:" + kUnit + "\n", kNamedSystemd,
       Place{"/sys/fs/cgroup/systemd" + kUnit, false}},
      // A process moved into a cgroup of name=systemd alone.
      {"hybrid, at the root of the unified hierarchy", "9:name=systemd:/work\n0::/\n", kHybridUnified + kNamedSystemd,
       Place{"/sys/fs/cgroup/systemd/work", false}},
      // ProtectControlGroups=yes with the service's own folder bound again
      // writable (ReadWritePaths=): that mount is the way in.
      {"read-only tree, the unit's folder bound writable", hybridCgroups,
       kHybridUnified + kNamedSystemd + mount(kUnit, "/sys/fs/cgroup/unified" + kUnit, "cgroup2", "rw"),
       Place{"/sys/fs/cgroup/unified" + kUnit, true}},
      // A mount point with a blank, written as \040.
      {"escaped mount point", "0::/a b\n", mount("/", "/mnt/cg\\040two", "cgroup2", "rw"), Place{"/mnt/cg two/a b", true}},
      // The root cgroup is the machine manager's.
      {"the root cgroup", "0::/\n1:name=systemd:/\n", kUnified + kNamedSystemd, std::nullopt},
      {"no hierarchy mounted", "0::" + kUnit + "\n", kProc, std::nullopt},
      {"a mount that holds another subtree", "0::" + kUnit + "\n", mount("/user.slice", "/mnt/u", "cgroup2", "rw"),
       std::nullopt},
      {"nothing readable", "", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto place = CgroupSubtree::placeOf(c.cgroups, c.mountinfo);
    ASSERT_EQ(place.has_value(), c.place.has_value()) << (place ? place->folder.string() : "none");
    if (place) {
      EXPECT_EQ(place->folder, c.place->folder);
      EXPECT_EQ(place->unified, c.place->unified);
    }
  }
}

}  // namespace
}  // namespace cgroup_subtree_test
}  // namespace talpex
