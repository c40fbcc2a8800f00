/*
 * Gives the caller private mounts and binds files over others, throwing with the system's error
 * text on failure. Privacy must come before bindFile(), or a bind on a shared mount could spread
 * to other namespaces.
 */
#include "testing/mount_namespace.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace talpex::testkit::mount_namespace {

void enterPrivate() {
  if (::unshare(CLONE_NEWNS) != 0) {
    throw std::runtime_error(std::string("cannot enter a private mount namespace (needs root): ") +
                             std::strerror(errno));
  }
  makeMountsPrivate();
}

void makeMountsPrivate() {
  // A new namespace can inherit shared propagation; MS_REC changes the mounts below "/" too.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    throw std::runtime_error(std::string("cannot make the mounts private: ") + std::strerror(errno));
  }
}

void bindFile(const std::filesystem::path& source, const std::filesystem::path& target) {
  std::error_code ec;
  const auto resolved = std::filesystem::canonical(target, ec);
  // If the target cannot be resolved, the path is used as given and mount() decides.
  const auto where = ec ? target : resolved;
  if (::mount(source.c_str(), where.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    throw std::runtime_error("cannot mount " + source.string() + " over " + where.string() + ": " +
                             std::strerror(errno));
  }
}

}  // namespace talpex::testkit::mount_namespace
