#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace talpex {

// Randomness is injected: SecureRandom for secrets and probe credentials,
// SeededRandom for choices and delays that tests want to repeat.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // Uniform over [0, max); max must be at least 1.
  virtual std::uint64_t nextInt(std::uint64_t max) = 0;
  // Uniform over [0, 1).
  virtual double nextDouble() = 0;
  virtual bool nextBool() { return nextInt(2) == 1; }
};

}  // namespace talpex
