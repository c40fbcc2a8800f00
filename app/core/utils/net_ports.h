#pragma once

#include <memory>
#include <string>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/random_source.h"
#include "app/core/utils/preferences.h"

namespace talpex {

// The local secret: 32 lower-case hex digits (128 random bits) kept in the
// preferences store under "clash_api_secret" and in memory in localSecret.
class NetPorts {
 public:
  static constexpr const char* kSecretKey = "clash_api_secret";

  // Empty until initSecret() has run, and after it failed.
  inline static std::string localSecret;

  // Keeps a stored non-empty secret, otherwise makes and stores a new one
  // from the secure random source. Never throws: any failure leaves
  // localSecret empty and stores nothing.
  static Task<void> initSecret();
  // The same over a given store and random source (tests).
  static Task<void> initSecret(std::shared_ptr<Preferences> prefs, RandomSource& random);

  // 32 digits, each uniform over 0-9a-f.
  static std::string makeSecret(RandomSource& random);
};

}  // namespace talpex
