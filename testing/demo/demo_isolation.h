#pragma once

#include "testing/demo/demo_home.h"

namespace talpex::demo::demo_isolation {

// Moves the process into a private network and mount namespace: made
// directly when it runs as root, else inside a user namespace that maps the
// user's own uid and gid (so files keep their owner and nothing gains a
// right outside). Mounts become private, so nothing mounted later reaches
// the rest of the machine, and `lo` is brought up: the only link, with no
// route out. Call it first, while the process has one thread. Throws
// std::runtime_error saying why neither way worked.
void enter();

// Then, inside them: the home's hosts and resolver files bound over /etc's
// (the names of the build settings at demo addresses; no resolver), the
// demo addresses put on `lo`, and the kernel's own port choices kept clear
// of the product's fixed ports where the namespace lets it. Throws
// std::runtime_error with what could not be done.
void furnish(const DemoHome& home);

}  // namespace talpex::demo::demo_isolation
