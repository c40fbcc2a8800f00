#pragma once

#include <string>
#include <vector>

namespace talpex::demo::demo_stack {

// The demo from start to stop: the private namespaces; the home, the hosts
// and resolver files and the addresses on `lo`; the backend and responders
// in this process; svc_host from the home's bin/ (its worker and the fake
// core beside it); then `command`, with the home's environment. It ends when
// the program ends, or on SIGINT, SIGTERM or SIGHUP, which the program gets
// too: SIGTERM to svc_host (its group SIGKILLed after 5 s), the backend
// stopped, the home removed. Answers the program's exit code (128 + the signal that
// ended it), or 1 when the demo could not start.
int run(const std::vector<std::string>& command);

}  // namespace talpex::demo::demo_stack
