/*
 * Opens and inspects Unix stream sockets. Connecting and listening both turn the path into an
 * address first and hand over a descriptor only once every step has succeeded, so an early exit
 * closes it. Connecting reports an errno in its result, while listening throws. The last two
 * functions work from /proc: the inode found for a listening path can be passed on to ask whether
 * a given process holds that socket.
 */
#include "app/core/ipc/unix_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "app/core/runtime/errors.h"

namespace talpex::unix_socket {
namespace {

std::optional<sockaddr_un> addressOf(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Room is kept for a terminating zero: Linux has 108 bytes here, so 107 characters is the
  // longest path. An empty one is refused too, as it names no file.
  if (path.empty() || path.size() >= sizeof(addr.sun_path)) return std::nullopt;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return addr;
}

void setSendTimeout(int fd, std::chrono::milliseconds limit) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
  // 1500 ms becomes 1 s and 500000 us; the microseconds must stay below a million.
  tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

Connected connect(const std::string& path, std::chrono::milliseconds busyWait) {
  Connected out;
  auto addr = addressOf(path);
  if (!addr) {
    out.error = ENAMETOOLONG;
    return out;
  }
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) {
    out.error = errno;
    return out;
  }
  // A zero SO_SNDTIMEO means "no limit": wait at least a millisecond.
  setSendTimeout(fd.get(), std::max(busyWait, std::chrono::milliseconds(1)));
  int rc;
  do {
    rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    out.error = errno;
    return out;
  }
  // The option also bounds later sends, so it is lifted before the socket is handed on.
  setSendTimeout(fd.get(), std::chrono::milliseconds(0));
  out.fd = std::move(fd);
  return out;
}

UniqueFd listen(const std::string& path, mode_t mode, int backlog) {
  auto addr = addressOf(path);
  if (!addr) throw Error(fmt::format("socket path too long: {}", path));
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) throw Error(fmt::format("socket failed: {}", std::strerror(errno)));
  struct stat st {};
  // lstat does not follow a symbolic link, so a link here is refused like any other non-socket. A
  // leftover socket file has to go, as bind fails on an existing name.
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) throw Error(fmt::format("not a socket: {}", path));
    ::unlink(path.c_str());
  }
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
    throw Error(fmt::format("bind {} failed: {}", path, std::strerror(errno)));
  }
  if (::chmod(path.c_str(), mode) != 0 || ::listen(fd.get(), backlog) != 0) {
    // Kept before unlink can overwrite it.
    int e = errno;
    ::unlink(path.c_str());
    throw Error(fmt::format("listen {} failed: {}", path, std::strerror(e)));
  }
  return fd;
}

std::optional<Peer> peer(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
  return Peer{cred.pid, cred.uid, cred.gid};
}

std::optional<std::uint64_t> listenerInode(const std::string& path, const std::string& procNetUnix) {
  // Lines: "Num RefCount Protocol Flags Type St Inode Path"; a listener has
  // the __SO_ACCEPTCON flag (0x10000) and state 01 (unconnected).
  std::ifstream in(procNetUnix);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string num, ref, proto, flags, type, state, inode, name;
    // Unbound sockets have no path column, so the eighth read fails and the row is skipped.
    if (!(fields >> num >> ref >> proto >> flags >> type >> state >> inode >> name)) continue;
    if (name != path) continue;
    unsigned long flagBits = std::strtoul(flags.c_str(), nullptr, 16);
    if ((flagBits & 0x10000UL) == 0) continue;
    return std::strtoull(inode.c_str(), nullptr, 10);
  }
  return std::nullopt;
}

bool processHoldsSocket(pid_t pid, std::uint64_t inode) {
  const std::string target = fmt::format("socket:[{}]", inode);
  std::error_code ec;
  std::filesystem::directory_iterator it(fmt::format("/proc/{}/fd", pid), ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code linkError;
    auto link = std::filesystem::read_symlink(it->path(), linkError);
    // A descriptor may be closed between the listing and this read; its failed link is passed
    // over. A directory that cannot be opened skips the loop and gives false.
    if (!linkError && link.string() == target) return true;
  }
  return false;
}

}  // namespace talpex::unix_socket
