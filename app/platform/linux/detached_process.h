#pragma once

#include <string>

namespace talpex::detached_process {

// Starts the program at the absolute `path` without arguments in a session
// of its own (it outlives this process): posix_spawn, never a search of
// PATH nor a shell; standard streams on /dev/null, no other descriptor
// inherited, no parent-death signal. Error when it cannot be started.
void start(const std::string& path);

// Ends the process with exit code 0 at once: standard output is flushed,
// static destructors do not run (other threads may still be live).
[[noreturn]] void exitNow();

}  // namespace talpex::detached_process
