/*
 * Picks, from the sockets a service manager handed over, the first that listens as a stream socket
 * at the wanted path, and closes the rest.
 */
#include "app/core/ipc/socket_activation.h"

#include <sys/socket.h>
#include <systemd/sd-daemon.h>

#include <cstring>

#include <fmt/format.h>

#include "app/core/runtime/errors.h"

namespace talpex::socket_activation {

UniqueFd take(const std::string& path) {
  // Unsets the variables and makes the descriptors close-on-exec.
  const int count = sd_listen_fds(1);
  if (count < 0) throw Error(fmt::format("cannot read the handed sockets: {}", std::strerror(-count)));
  UniqueFd found;
  for (int fd = SD_LISTEN_FDS_START; fd < SD_LISTEN_FDS_START + count; ++fd) {
    // Owned at once, so a descriptor that does not match, or follows the first match, is closed
    // when this pass ends.
    UniqueFd handed(fd);
    if (!found.valid() && sd_is_socket_unix(fd, SOCK_STREAM, 1, path.c_str(), 0) > 0) found = std::move(handed);
  }
  if (count > 0 && !found.valid()) {
    throw Error(fmt::format("none of the {} handed sockets listens at {}", count, path));
  }
  return found;
}

}  // namespace talpex::socket_activation
