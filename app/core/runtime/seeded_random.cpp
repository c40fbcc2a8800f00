/*
 * Draws repeatable numbers from one engine, so the same seed and the same order of calls give the
 * same results.
 */
#include "app/core/runtime/seeded_random.h"

#include "app/core/runtime/errors.h"
#include "app/core/runtime/secure_random.h"

namespace talpex {

SeededRandom::SeededRandom() : _engine(SecureRandom::instance().nextInt(~0ULL)) {}

std::uint64_t SeededRandom::nextInt(std::uint64_t max) {
  if (max == 0) throw RangeError("max must be positive");
  return std::uniform_int_distribution<std::uint64_t>(0, max - 1)(_engine);
}

double SeededRandom::nextDouble() {
  // The shift keeps 53 bits, which a double holds exactly, so the result stays below 1.
  return static_cast<double>(_engine() >> 11) * (1.0 / 9007199254740992.0);
}

}  // namespace talpex
