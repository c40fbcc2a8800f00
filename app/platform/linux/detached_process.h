#pragma once

#include <string>

namespace talpex::detached_process {

// Starts the program open at the descriptor `program` without arguments in
// a session of its own (it outlives this process): posix_spawn of
// /proc/self/fd/3, never a path lookup nor a shell, so what runs is the file
// behind the descriptor whatever now lies at its path. The program gets its
// own file on descriptor 3 (a script's interpreter opens it there), standard
// streams on /dev/null, no other descriptor, no parent-death signal; `name`
// is its argv[0] and goes into errors. The caller keeps `program`. Error
// when it cannot be started.
void start(int program, const std::string& name);

// Ends the process at once with `code`: standard output is flushed, static
// destructors do not run (other threads may still be live).
[[noreturn]] void exitNow(int code = 0);

}  // namespace talpex::detached_process
