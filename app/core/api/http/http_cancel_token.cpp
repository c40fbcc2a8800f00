/*
 * A one-shot cancel signal that hands its listeners over once.
 */
#include "app/core/api/http/http_cancel_token.h"

namespace talpex {

void HttpCancelToken::cancel() {
  if (_cancelled) return;
  _cancelled = true;
  // Moved out first, so a listener that calls removeListener() does not disturb the loop.
  auto listeners = std::move(_listeners);
  _listeners.clear();
  for (auto& [id, listener] : listeners) listener();
}

std::uint64_t HttpCancelToken::addListener(std::function<void()> listener) {
  if (_cancelled) {
    listener();
    return 0;
  }
  const auto id = _next++;
  _listeners.emplace(id, std::move(listener));
  return id;
}

void HttpCancelToken::removeListener(std::uint64_t id) { _listeners.erase(id); }

}  // namespace talpex
