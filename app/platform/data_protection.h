#pragma once

#include <string>
#include <string_view>

#include "app/core/runtime/errors.h"

namespace talpex {

// Sealed data that cannot be opened: damaged, sealed under another key or
// in an unknown format. Its text form is that of Error ("Exception: ...").
// A key that cannot be read or made is a plain Error instead, so that
// callers can tell lost data from a passing fault.
class UnreadableProtectedData : public Error {
 public:
  using Error::Error;
};

// The operating system's per-user data protection: what one user seals,
// only that user can open again. The credential store and the cached node
// list are kept with it.
class DataProtection {
 public:
  virtual ~DataProtection() = default;

  // Throws Error when the key cannot be read or made, or encryption fails.
  virtual std::string protect(std::string_view plain) const = 0;
  // Throws UnreadableProtectedData when the data is damaged, was sealed
  // with another key or in an unknown format; Error when the key cannot be
  // read or made.
  virtual std::string unprotect(std::string_view sealed) const = 0;
};

}  // namespace talpex
