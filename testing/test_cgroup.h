#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace talpex::testkit {

// A cgroup of a test's own at the top of one of this machine's hierarchies
// (cgroup2, or the v1 one named name=systemd), made by root: a stand-in for
// the subtree systemd delegates to a service. When it goes, every process in
// it and in the cgroups made inside it is killed and they are all removed.
class TestCgroup {
 public:
  // The mount point of the hierarchy, when this machine has it mounted.
  static std::optional<std::filesystem::path> mountOf(bool unified);

  // `name` (one path component) in the hierarchy mounted at `mount`.
  TestCgroup(const std::filesystem::path& mount, const std::string& name);
  ~TestCgroup();
  TestCgroup(const TestCgroup&) = delete;
  TestCgroup& operator=(const TestCgroup&) = delete;

  std::filesystem::path folder() const { return _mount / _name; }

 private:
  std::filesystem::path _mount;
  std::string _name;
};

}  // namespace talpex::testkit
