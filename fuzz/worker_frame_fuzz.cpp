// The worker socket's reply as the pipe client reads it: the bytes arrive
// on a real socket, the frame codec reads one frame (u32 count, payload),
// and the payload must be UTF-8 JSON. A count of 0 or above the limit, a
// peer that closes early and bad text all end in a status or an error.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "app/core/ipc/worker_frame.h"
#include "app/core/runtime/errors.h"
#include "app/core/runtime/json_read.h"
#include "app/core/runtime/utf_text.h"
#include "fuzz/fuzz_support.h"

using namespace talpex;

namespace worker_frame_fuzz {

namespace {

// Below the socket buffer, so the whole input is written before reading.
constexpr std::size_t kMaxInput = 48 << 10;
// A small limit so the fuzzer also meets counts above it.
constexpr std::uint32_t kMaxFrame = 32 << 10;

}  // namespace

TALPEX_FUZZ_TARGET(worker_frame, data, size) {
  if (size > kMaxInput) return 0;
  int fds[2];
  fuzz::check(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0, "socketpair");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  const auto wrote = worker_frame::writeAll(fds[1], fuzz::text(data, size), deadline);
  ::close(fds[1]);
  fuzz::check(wrote.status == worker_frame::Status::ok, "the input fits the socket buffer");
  const auto frame = worker_frame::read(fds[0], deadline, kMaxFrame);
  ::close(fds[0]);
  if (frame.io.status != worker_frame::Status::ok) return 0;
  fuzz::check(!frame.payload.empty() && frame.payload.size() <= kMaxFrame, "a frame holds 1 to max bytes");
  fuzz::check(worker_frame::encode(frame.payload).size() == frame.payload.size() + 4, "the frame re-encodes");
  try {
    (void)json_read::parse(utf_text::requireUtf8(frame.payload));
  } catch (const FormatError&) {
    return 0;  // not UTF-8, or not JSON
  }
  return 0;
}

}  // namespace worker_frame_fuzz
