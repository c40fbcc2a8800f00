/*
 * Loads the local secret from preferences, or creates and stores one, then publishes it in
 * localSecret. The overload without arguments only finds the store and random source.
 */
#include "app/core/utils/net_ports.h"

#include "app/core/runtime/secure_random.h"
#include "app/core/utils/preferences_facility.h"

namespace talpex {

std::string NetPorts::makeSecret(RandomSource& random) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  s.reserve(32);
  for (int i = 0; i < 32; ++i) s += kDigits[random.nextInt(16)];
  return s;
}

Task<void> NetPorts::initSecret() {
  std::shared_ptr<Preferences> prefs;
  try {
    prefs = preferences_facility::instance();
  } catch (...) {
    localSecret.clear();
    co_return;
  }
  co_await initSecret(std::move(prefs), SecureRandom::instance());
}

Task<void> NetPorts::initSecret(std::shared_ptr<Preferences> prefs, RandomSource& random) {
  try {
    auto secret = prefs->getString(kSecretKey);
    // An empty stored text counts as missing and is replaced.
    if (!secret || secret->empty()) {
      secret = makeSecret(random);
      co_await prefs->setString(kSecretKey, *secret);
    }
    // Reached only after setString succeeded, so a new secret is not published unless it was
    // stored.
    localSecret = *secret;
  } catch (...) {
    localSecret.clear();
  }
}

}  // namespace talpex
