#pragma once

#include <random>

#include "app/core/runtime/random_source.h"

namespace talpex {

// A repeatable pseudo-random source; not for secrets.
class SeededRandom final : public RandomSource {
 public:
  explicit SeededRandom(std::uint64_t seed) : _engine(seed) {}
  // Seeded from the secure source.
  SeededRandom();

  std::uint64_t nextInt(std::uint64_t max) override;
  double nextDouble() override;

 private:
  std::mt19937_64 _engine;
};

}  // namespace talpex
