#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "app/core/runtime/unique_fd.h"

namespace talpex::unix_socket {

// The outcome of one connect: the socket, or the errno that refused it.
struct Connected {
  UniqueFd fd;
  int error = 0;
};

// One blocking connect to a stream socket at `path`. A full accept queue
// makes the connect wait at most `busyWait` (SO_SNDTIMEO) and then answer
// EAGAIN. The socket keeps no send time-out afterwards.
Connected connect(const std::string& path, std::chrono::milliseconds busyWait);

// A listening stream socket at `path` with the given file mode; a stale
// socket file there is replaced. Throws Error with the reason.
UniqueFd listen(const std::string& path, mode_t mode, int backlog = 16);

// The process, user and group of the peer (SO_PEERCRED), or nullopt.
struct Peer {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};
std::optional<Peer> peer(int fd);

// The inode of the socket that listens at `path` according to
// /proc/net/unix (the listener's own table entry, so a stale file is not a
// listener), or nullopt. `procNetUnix` lets tests pass a fixture.
std::optional<std::uint64_t> listenerInode(const std::string& path,
                                           const std::string& procNetUnix = "/proc/net/unix");

// Whether process `pid` holds an open socket with that inode.
bool processHoldsSocket(pid_t pid, std::uint64_t inode);

}  // namespace talpex::unix_socket
