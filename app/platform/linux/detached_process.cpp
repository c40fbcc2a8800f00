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

// Where the started program finds its own file.
constexpr int kProgramSlot = 3;
constexpr const char* kProgramPath = "/proc/self/fd/3";

void check(int rc, const std::string& name) {
  if (rc != 0) throw Error("Cannot start " + name + ": " + std::strerror(rc));
}

}  // namespace

void start(int program, const std::string& name) {
  if (program < 0) throw Error("Cannot start " + name + ": not open");
  SpawnSetup setup;
  check(posix_spawn_file_actions_init(&setup.actions), name);
  setup.hasActions = true;
  // First, while the standard streams are still the caller's: the program
  // may itself sit on one of them. dup2 onto the same number also clears
  // close-on-exec.
  check(posix_spawn_file_actions_adddup2(&setup.actions, program, kProgramSlot), name);
  for (int fd = 0; fd <= 2; ++fd) {
    check(posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0), name);
  }
  check(posix_spawn_file_actions_addclosefrom_np(&setup.actions, kProgramSlot + 1), name);
  check(posix_spawnattr_init(&setup.attributes), name);
  setup.hasAttributes = true;
  check(posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSID), name);
  char* argv[] = {const_cast<char*>(name.c_str()), nullptr};
  pid_t pid = 0;
  check(posix_spawn(&pid, kProgramPath, &setup.actions, &setup.attributes, argv, environ), name);
}

void exitNow(int code) {
  std::cout.flush();
  std::fflush(nullptr);
  ::_exit(code);
}

}  // namespace talpex::detached_process
