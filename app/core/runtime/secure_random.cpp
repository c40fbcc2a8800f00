#include "app/core/runtime/secure_random.h"

#include <sys/random.h>

#include <cerrno>
#include <limits>

#include "app/core/runtime/errors.h"

namespace talpex {

void SecureRandom::fill(unsigned char* out, std::size_t n) {
  // The kernel's generator, not OpenSSL's: OpenSSL makes a generator per
  // thread and frees it only when the thread ends, which a detached worker
  // thread may not reach before the process exits.
  while (n > 0) {
    const ssize_t got = ::getrandom(out, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw Error("secure random source failed");
    }
    out += got;
    n -= static_cast<std::size_t>(got);
  }
}

std::string SecureRandom::bytes(std::size_t n) {
  std::string s(n, '\0');
  fill(reinterpret_cast<unsigned char*>(s.data()), n);
  return s;
}

std::uint64_t SecureRandom::nextInt(std::uint64_t max) {
  if (max == 0) throw RangeError("max must be positive");
  // Rejection sampling keeps every value equally likely.
  const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() -
                              (std::numeric_limits<std::uint64_t>::max() % max + 1) % max;
  for (;;) {
    std::uint64_t v = 0;
    fill(reinterpret_cast<unsigned char*>(&v), sizeof v);
    if (v <= limit) return v % max;
  }
}

double SecureRandom::nextDouble() {
  std::uint64_t v = 0;
  fill(reinterpret_cast<unsigned char*>(&v), sizeof v);
  return static_cast<double>(v >> 11) * (1.0 / 9007199254740992.0);
}

SecureRandom& SecureRandom::instance() {
  static SecureRandom r;
  return r;
}

}  // namespace talpex
