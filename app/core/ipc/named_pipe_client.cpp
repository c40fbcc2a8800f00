#include "app/core/ipc/named_pipe_client.h"

#include <unistd.h>

#include <cerrno>
#include <thread>

#include <fmt/format.h>

#include "app/core/ipc/worker_frame.h"
#include "app/core/runtime/errors.h"
#include "app/core/runtime/thread_call.h"
#include "app/core/runtime/utf_text.h"
#include "app/core/ipc/unix_socket.h"
#include "app/platform/platform.h"

namespace talpex {
namespace {

using SteadyClock = std::chrono::steady_clock;

std::chrono::milliseconds remainingUntil(SteadyClock::time_point deadline) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
}

// Connects within the limit: an absent or refusing socket is retried every
// 100 ms, a busy one waits for a free slot; once the limit has passed every
// failure ends with the "Cannot connect" text, whatever its code.
UniqueFd connectWithin(const std::string& path, std::chrono::milliseconds timeout) {
  const auto deadline = SteadyClock::now() + timeout;
  for (;;) {
    auto left = remainingUntil(deadline);
    auto attempt = unix_socket::connect(
        path, std::clamp(left, std::chrono::milliseconds(1), NamedPipeClient::kBusyWaitCap));
    if (attempt.fd.valid()) return std::move(attempt.fd);
    const int code = attempt.error;
    if (remainingUntil(deadline).count() < 1) {
      throw Error(fmt::format("Cannot connect named pipe (last error {}, service not running?)", code));
    }
    if (code == EAGAIN) continue;  // the connect itself waited for a free slot
    if (code == ENOENT || code == ECONNREFUSED || code == 0) {
      std::this_thread::sleep_for(NamedPipeClient::kAbsentRetry);
      continue;
    }
    throw Error(fmt::format("CreateFile on pipe failed, last error {}", code));
  }
}

// Only root (the system service) or the user's own processes may receive a
// request: it may carry a configuration with the user's secrets.
void requireTrustedServer(int fd) {
  auto peer = unix_socket::peer(fd);
  if (!peer) throw Error(fmt::format("Pipe server not trusted (uid {})", "unknown"));
  if (peer->uid != 0 && peer->uid != ::getuid()) {
    throw Error(fmt::format("Pipe server not trusted (uid {})", peer->uid));
  }
}

std::string secondsText(std::chrono::milliseconds limit) {
  return fmt::format("{}", static_cast<double>(limit.count()) / 1000.0);
}

}  // namespace

NamedPipeClient::NamedPipeClient(std::string socketPath) : _socketPath(std::move(socketPath)) {}

std::string NamedPipeClient::defaultSocketPath() {
  return (platform::folders().workerRun() / worker_contract::socketName).string();
}

std::string NamedPipeClient::_roundtripSync(const std::string& socketPath, const std::string& requestJson,
                                            Millis timeout, Millis replyTimeout) {
  UniqueFd fd = connectWithin(socketPath, timeout);
  requireTrustedServer(fd.get());
  const auto deadline = SteadyClock::now() + replyTimeout;
  const auto timedOut = [&] {
    return Error(fmt::format("Pipe response timed out after {} s", secondsText(replyTimeout)));
  };
  auto written = worker_frame::writeAll(fd.get(), worker_frame::encode(requestJson), deadline);
  if (written.status == worker_frame::Status::timedOut) throw timedOut();
  if (written.status != worker_frame::Status::ok) {
    throw Error(fmt::format("WriteFile to pipe failed, last error {}", written.error));
  }
  auto reply = worker_frame::read(fd.get(), deadline);
  if (reply.io.status == worker_frame::Status::timedOut) throw timedOut();
  if (reply.io.status != worker_frame::Status::ok) throw Error("Pipe closed before response");
  return utf_text::requireUtf8(reply.payload);
}

Task<Json> NamedPipeClient::send(Json request, Millis timeout, Millis replyTimeout) const {
  // The text (a start's carries the whole configuration) moves to the
  // exchange's thread; only the tree's own copy is dropped here.
  std::string text = request.dump();
  request = Json();
  auto exchange = thread_call::run<std::string>([path = _socketPath, text = std::move(text), timeout, replyTimeout] {
    return _roundtripSync(path, text, timeout, replyTimeout);
  });
  std::string replyText = co_await std::move(exchange);
  Json reply = json_read::parse(replyText);
  if (!reply.is_object()) throw Error("Unexpected pipe response: " + replyText);
  if (auto it = reply.find(worker_contract::errorKey); it != reply.end()) {
    throw Error("Service error: " + (it->is_string() ? it->get<std::string>() : it->dump()));
  }
  co_return reply;
}

}  // namespace talpex
