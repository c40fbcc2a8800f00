#pragma once

#include <functional>

namespace talpex::detached_thread {

// Runs `job` on a new detached thread. When the job returns, the thread
// frees what libraries keep per thread (OpenSSL's random generators, made by
// a secure random draw on that thread) before it ends: nobody joins a
// detached thread, so the process may exit while it is ending, and state
// freed only by the thread's exit would then be neither reachable nor freed.
void start(std::function<void()> job);

}  // namespace talpex::detached_thread
