#pragma once

#include <chrono>
#include <string>

#include "app/core/ipc/worker_contract.h"
#include "app/core/runtime/asio.h"
#include "app/core/runtime/json_read.h"

namespace talpex {

// One request/reply exchange with the tunnel worker over its Unix socket:
// connect, check who serves the socket, write one frame, read one frame,
// close. Each exchange runs on a short-lived thread of its own; only the
// request and reply texts cross. Holds nothing between exchanges.
class NamedPipeClient {
 public:
  using Millis = std::chrono::milliseconds;
  static constexpr Millis kDefaultTimeout{15'000};
  static constexpr Millis kDefaultReplyTimeout{15'000};
  // The longest single wait for a free slot on a busy socket.
  static constexpr Millis kBusyWaitCap{20'000};
  static constexpr Millis kAbsentRetry{100};

  explicit NamedPipeClient(std::string socketPath = defaultSocketPath());

  // The worker's socket in the platform's worker run folder, read afresh at
  // each call (TALPEX_RUN_DIR moves it).
  static std::string defaultSocketPath();

  // `timeout` bounds connecting; `replyTimeout` bounds writing the request
  // and reading the reply. The reply object, or an Error with the texts of
  // the exchange ("Service error: <value>" for a reply with "error").
  Task<Json> send(Json request, Millis timeout = kDefaultTimeout,
                  Millis replyTimeout = kDefaultReplyTimeout) const;

  const std::string& socketPath() const { return _socketPath; }

 private:
  // Blocking; the reply text (strict UTF-8) or an Error.
  static std::string _roundtripSync(const std::string& socketPath, const std::string& requestJson,
                                    Millis timeout, Millis replyTimeout);

  std::string _socketPath;
};

}  // namespace talpex
