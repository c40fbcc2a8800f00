#pragma once

#include <string>

#include "app/core/runtime/unique_fd.h"

// The worker's socket as a service manager hands it over (systemd's socket
// activation: LISTEN_FDS descriptors from 3 on, for the process LISTEN_PID
// names), so that the socket unit, not the worker, owns the socket file.
namespace talpex::socket_activation {

// The listening stream socket bound at `path` that was handed to this
// process, close-on-exec; an empty descriptor when none was handed. The
// LISTEN_ variables are cleared and any other handed descriptor closed, so
// that no child takes them for its own. Throws Error when sockets were
// handed but none is that listener. Call it before any thread starts (it
// changes the environment).
UniqueFd take(const std::string& path);

}  // namespace talpex::socket_activation
