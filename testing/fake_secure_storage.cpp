/*
 * Backs the storage calls with the public `values` map, which a test can fill or read directly.
 */
#include "testing/fake_secure_storage.h"

namespace talpex::testkit {

Task<std::optional<std::string>> FakeSecureStorage::read(std::string key) {
  enter("read");
  const auto it = values.find(key);
  // A missing key gives nullopt, while a stored empty string comes back as an empty string.
  if (it == values.end()) co_return std::nullopt;
  co_return it->second;
}

Task<void> FakeSecureStorage::write(std::string key, std::string value) {
  enter("write");
  values[std::move(key)] = std::move(value);
  co_return;
}

Task<void> FakeSecureStorage::remove(std::string key) {
  enter("remove");
  values.erase(key);
  co_return;
}

}  // namespace talpex::testkit
