#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace talpex {

// Lets a caller give up on a request (or a download) it started. Lives on the
// engine loop like everything else: no locks.
class HttpCancelToken {
 public:
  static std::shared_ptr<HttpCancelToken> create() { return std::make_shared<HttpCancelToken>(); }

  // Idempotent; runs every listener once, in the order they were added.
  void cancel();
  bool isCancelled() const noexcept { return _cancelled; }

  // Runs `listener` on cancel (at once when already cancelled); the id
  // removes it again. The client removes its listeners when a request ends.
  std::uint64_t addListener(std::function<void()> listener);
  void removeListener(std::uint64_t id);

 private:
  bool _cancelled = false;
  std::uint64_t _next = 1;
  std::map<std::uint64_t, std::function<void()>> _listeners;
};

}  // namespace talpex
