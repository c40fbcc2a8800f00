#include "testing/demo/demo_isolation.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include "testing/demo/demo_addresses.h"
#include "testing/mount_namespace.h"
#include "testing/net_namespace.h"

namespace talpex::demo::demo_isolation {
namespace {

void writeProcFile(const std::string& path, const std::string& text) {
  std::ofstream file(path);
  file << text;
  file.close();
  if (!file) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
}

// A user namespace in which this process is itself (same uid and gid),
// holding the rights over the namespaces made with it.
void enterAsUser(int rootError) {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS) != 0) {
    const int userError = errno;
    std::string why = "cannot make a private network namespace: ";
    if (rootError != 0) {
      // Root refused too: a container or a security policy forbids new namespaces.
      why += std::string("as root: ") + std::strerror(rootError) +
             "; in a user namespace: " + std::strerror(userError) +
             " (new namespaces are refused here, as in a container without the right)";
    } else {
      why += std::string("in a user namespace: ") + std::strerror(userError) +
             " (unprivileged user namespaces are off here: see the sysctls kernel.unprivileged_userns_clone "
             "and user.max_user_namespaces, or an AppArmor restriction); run the demo as root instead";
    }
    throw std::runtime_error(why);
  }
  // Without setgroups denied, an unprivileged process may not map its group.
  writeProcFile("/proc/self/setgroups", "deny");
  writeProcFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n");
  writeProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n");
}

}  // namespace

void enter() {
  int rootError = 0;
  if (::geteuid() == 0) {
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) rootError = errno;
  }
  if (::geteuid() != 0 || rootError != 0) enterAsUser(rootError);
  testkit::mount_namespace::makeMountsPrivate();
  testkit::net_namespace::bringUpLoopback();
}

void furnish(const DemoHome& home) {
  testkit::mount_namespace::bindFile(home.hostsFile(), "/etc/hosts");
  testkit::mount_namespace::bindFile(home.resolverFile(), "/etc/resolv.conf");
  for (const auto& address : demo_addresses::loopbackAddresses()) {
    testkit::net_namespace::addLoopbackAddress(address);
  }
  // Best effort: a user namespace may not own the setting.
  testkit::net_namespace::reserveFixedPorts();
}

}  // namespace talpex::demo::demo_isolation
