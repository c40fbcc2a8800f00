/*
 * Sends and receives length-prefixed frames on a socket, bounded by a deadline. Both directions
 * loop the same way: wait for readiness, move what fits without blocking, and repeat until the
 * bytes are through, so partial transfers do not restart the time allowed. Reading takes the
 * 4-byte count first, checks it, and only then reads the payload.
 */
#include "app/core/ipc/worker_frame.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include <fmt/format.h>

#include "app/core/runtime/errors.h"

namespace talpex::worker_frame {
namespace {

// Waits until `fd` is ready for `events` or the deadline passes.
Io waitReady(int fd, short events, Deadline deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {Status::timedOut, ETIMEDOUT};
    pollfd p{fd, events, 0};
    // The remainder was cut to whole milliseconds, so one is added to keep from waking just short
    // of the deadline: 2.7 ms waits 3. Long waits go in turns of 60 s, which fits poll's int.
    int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count() + 1, 60'000)));
    // A hang-up or socket error counts as ready too; the send or recv that follows reports it.
    if (rc > 0) return {};
    if (rc < 0 && errno != EINTR) return {Status::failed, errno};
  }
}

}  // namespace

std::string encode(std::string_view payload) {
  if (payload.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw RangeError(fmt::format("frame payload of {} bytes is too long", payload.size()));
  }
  auto n = static_cast<std::uint32_t>(payload.size());
  std::string out;
  out.reserve(payload.size() + 4);
  // Lowest byte first on any machine: 258 gives 2, 1, 0, 0.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  out.append(payload);
  return out;
}

Io writeAll(int fd, std::string_view bytes, Deadline deadline) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    auto ready = waitReady(fd, POLLOUT, deadline);
    if (ready.status != Status::ok) return ready;
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return {Status::failed, errno};
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Io readExact(int fd, std::string& out, std::size_t count, Deadline deadline) {
  // The buffer grows with the bytes that came, never to a count a peer
  // merely announced.
  constexpr std::size_t kStep = 64 * 1024;
  out.clear();
  std::size_t done = 0;
  while (done < count) {
    auto ready = waitReady(fd, POLLIN, deadline);
    if (ready.status != Status::ok) return ready;
    // Grows only once the buffer is full: for 100000 bytes it is 65536 first, then 100000.
    if (done == out.size()) out.resize(std::min(count, done + kStep));
    ssize_t n = ::recv(fd, out.data() + done, out.size() - done, MSG_DONTWAIT);
    if (n == 0) return {Status::closed, 0};
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return {Status::closed, errno};
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Frame read(int fd, Deadline deadline, std::uint32_t maxBytes) { return read(fd, deadline, deadline, maxBytes); }

Frame read(int fd, Deadline countDeadline, Deadline deadline, std::uint32_t maxBytes) {
  Frame frame;
  std::string head;
  frame.io = readExact(fd, head, 4, std::min(countDeadline, deadline));
  if (frame.io.status != Status::ok) return frame;
  std::uint32_t n = 0;
  // Without the unsigned cast, a byte from 0x80 up could sign-extend and set the higher bits too.
  for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(head[i])) << (8 * i);
  if (n == 0 || n > maxBytes) {
    frame.io = {Status::closed, 0};
    return frame;
  }
  frame.io = readExact(fd, frame.payload, n, deadline);
  // A broken read can leave a partly filled buffer, which must not pass for a payload.
  if (frame.io.status != Status::ok) frame.payload.clear();
  return frame;
}

}  // namespace talpex::worker_frame
