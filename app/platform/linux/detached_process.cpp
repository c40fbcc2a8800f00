#include "app/platform/linux/detached_process.h"

#include <cstdio>
#include <cstring>
#include <iostream>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include "app/core/runtime/errors.h"

extern char** environ;

namespace talpex::detached_process {

namespace {

// Frees the spawn objects whatever happens.
struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
  bool hasActions = false;
  bool hasAttributes = false;

  ~SpawnSetup() {
    if (hasActions) posix_spawn_file_actions_destroy(&actions);
    if (hasAttributes) posix_spawnattr_destroy(&attributes);
  }
};

void check(int rc, const std::string& path) {
  if (rc != 0) throw Error("Cannot start " + path + ": " + std::strerror(rc));
}

}  // namespace

void start(const std::string& path) {
  if (path.empty() || path.front() != '/') throw Error("Cannot start " + path + ": not an absolute path");
  SpawnSetup setup;
  check(posix_spawn_file_actions_init(&setup.actions), path);
  setup.hasActions = true;
  for (int fd = 0; fd <= 2; ++fd) {
    check(posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0), path);
  }
  check(posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3), path);
  check(posix_spawnattr_init(&setup.attributes), path);
  setup.hasAttributes = true;
  check(posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSID), path);
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  check(posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attributes, argv, environ), path);
}

void exitNow() {
  std::cout.flush();
  std::fflush(nullptr);
  ::_exit(0);
}

}  // namespace talpex::detached_process
