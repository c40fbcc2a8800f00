#pragma once

#include <memory>
#include <string>
#include <vector>

#include "testing/scoped_variable.h"

namespace talpex::testkit {

// Several environment variables changed for the object's life; each gets
// back what it held before, the last change first, so a variable changed
// twice ends with its first value.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);

 private:
  std::vector<std::unique_ptr<ScopedVariable>> _changes;
};

}  // namespace talpex::testkit
