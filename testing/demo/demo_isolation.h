#pragma once

namespace talpex::demo::demo_isolation {

// Moves the process into a private network and mount namespace: made
// directly when it runs as root, else inside a user namespace that maps the
// user's own uid and gid (so files keep their owner and nothing gains a
// right outside). Mounts become private, so nothing mounted later reaches
// the rest of the machine, and `lo` is brought up: the only link, with no
// route out. Call it first, while the process has one thread. Throws
// std::runtime_error saying why neither way worked.
void enter();

}  // namespace talpex::demo::demo_isolation
