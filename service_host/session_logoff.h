#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// What the service host does when a login session ends: the tunnel stays up
// while the desktop program still runs in another user session; otherwise
// the worker is asked to stop. The session comes from logind over sd-bus.
namespace talpex::session_logoff {

struct Options {
  std::string socketPath;  // the worker's socket
  std::chrono::milliseconds busyWait{3'000};
  int maxOpens = 3;
  // Writing the request and reading the answer, together.
  std::chrono::milliseconds exchangeLimit{15'000};
  std::string procRoot = "/proc";
};

// The processes of the desktop program: comm or executable name "Talpex",
// in any case.
std::vector<pid_t> desktopProcesses(const std::string& procRoot = "/proc");

// Decides, sends the stop request when needed and logs the one line of the
// outcome. Blocking; run it on a thread of its own.
void handle(const std::string& session, const Options& options);

// Watches logind's SessionRemoved on the system bus (only from logind's own
// connection) and runs handle() on a new thread for each. Returns at once;
// false when there is no system bus.
bool watch(const Options& options);

}  // namespace talpex::session_logoff
