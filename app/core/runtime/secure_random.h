#pragma once

#include "app/core/runtime/random_source.h"

namespace talpex {

// The operating system's cryptographically secure source (the kernel's
// getrandom).
// Throws Error when the source fails; it never falls back to a weak one.
class SecureRandom final : public RandomSource {
 public:
  std::uint64_t nextInt(std::uint64_t max) override;
  double nextDouble() override;
  void fill(unsigned char* out, std::size_t n);
  std::string bytes(std::size_t n);

  static SecureRandom& instance();
};

}  // namespace talpex
