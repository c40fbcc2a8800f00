#pragma once

#include <optional>
#include <string>

namespace talpex::testkit {

// An environment variable set (or, with no value, unset) for the object's
// life; what it held before (or its absence) comes back when the object goes
// away.
class ScopedVariable {
 public:
  ScopedVariable(std::string name, const std::optional<std::string>& value);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string _name;
  std::optional<std::string> _before;
};

}  // namespace talpex::testkit
