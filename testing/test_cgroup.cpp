/*
 * Finds a cgroup hierarchy in the kernel's mount table, makes one folder in it and takes that
 * folder down again through CgroupSubtree. Teardown goes from the inside out.
 */
#include "testing/test_cgroup.h"

#include <fstream>
#include <sstream>
#include <vector>

#include "app/platform/linux/cgroup_subtree.h"

namespace talpex::testkit {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::optional<fs::path> TestCgroup::mountOf(bool unified) {
  std::ifstream in("/proc/self/mountinfo");
  for (std::string line; std::getline(in, line);) {
    // The number of optional fields before the dash varies, so the file system type can't be found
    // by counting from the start.
    const auto dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream before(line.substr(0, dash)), after(line.substr(dash + 3));
    std::string id, parent, device, root, point, type, source, super;
    before >> id >> parent >> device >> root >> point;
    after >> type >> source >> super;
    // The added commas make the search match a whole option: "rw,name=systemd" is searched as
    // ",rw,name=systemd,".
    const bool named = ("," + super + ",").find(",name=systemd,") != std::string::npos;
    if (root == "/" && (unified ? type == "cgroup2" : type == "cgroup" && named)) return fs::path(point);
  }
  return std::nullopt;
}

TestCgroup::TestCgroup(const fs::path& mount, const std::string& name) : _mount(mount), _name(name) {
  fs::create_directory(folder());
}

TestCgroup::~TestCgroup() {
  // Each cgroup inside by the name the folder lists (never "." or ".."),
  // then this one from the top: nothing else of the hierarchy is touched.
  std::string why;
  if (const auto inside = CgroupSubtree::open({folder(), false}, why)) {
    // The names are collected first, because ending a cgroup while the iterator is open would
    // change the folder under it.
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder(), ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_directory(ec)) names.push_back(it->path().filename().string());
    }
    for (const auto& name : names) inside->end(name, 5s);
  }
  if (const auto top = CgroupSubtree::open({_mount, false}, why)) top->end(_name, 5s);
}

}  // namespace talpex::testkit
