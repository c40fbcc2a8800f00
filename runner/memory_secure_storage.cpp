/*
 * A map in memory behind coroutine methods: a write replaces an earlier value, reading an unknown
 * key gives nullopt, removing one does nothing.
 */
#include "runner/memory_secure_storage.h"

namespace talpex {

Task<std::optional<std::string>> MemorySecureStorage::read(std::string key) {
  auto it = _values.find(key);
  if (it == _values.end()) co_return std::nullopt;
  co_return it->second;
}

Task<void> MemorySecureStorage::write(std::string key, std::string value) {
  _values[std::move(key)] = std::move(value);
  co_return;
}

Task<void> MemorySecureStorage::remove(std::string key) {
  _values.erase(key);
  co_return;
}

}  // namespace talpex
