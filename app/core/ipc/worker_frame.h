#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/ipc/worker_contract.h"

// The frame of the worker socket, shared by the client, the service host and
// the stand-in worker: a u32 little-endian byte count, then the payload.
// Reads and writes are bounded by a steady-clock deadline.
namespace talpex::worker_frame {

using Deadline = std::chrono::steady_clock::time_point;

// Count and payload in one buffer; RangeError when the payload is too long
// for the u32 count.
std::string encode(std::string_view payload);

enum class Status { ok, closed, timedOut, failed };

struct Io {
  Status status = Status::ok;
  int error = 0;  // errno of a failed call
};

// Writes every byte before the deadline (MSG_NOSIGNAL: a closed peer is an
// error, never a signal).
Io writeAll(int fd, std::string_view bytes, Deadline deadline);

// Exactly `count` bytes into `out`; a peer that closes first is `closed`.
// `out` grows in 64-KiB steps as the bytes come.
Io readExact(int fd, std::string& out, std::size_t count, Deadline deadline);

struct Frame {
  Io io;
  std::string payload;
};

// One frame whose count is 1 to `maxBytes`; a count of 0 or above it reads as
// `closed` without reading on.
Frame read(int fd, Deadline deadline, std::uint32_t maxBytes = worker_contract::maxFrameBytes);
// The same with a deadline of its own for the count: a server's bound on a
// peer that connects and sends nothing.
Frame read(int fd, Deadline countDeadline, Deadline deadline, std::uint32_t maxBytes);

}  // namespace talpex::worker_frame
