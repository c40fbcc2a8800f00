/*
 * Saves a variable's value before changing it and puts it back on destruction, through one helper
 * that takes an empty optional to mean unset.
 */
#include "testing/scoped_variable.h"

#include <cstdlib>

namespace talpex::testkit {

namespace {

void put(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

}  // namespace

ScopedVariable::ScopedVariable(std::string name, const std::optional<std::string>& value) : _name(std::move(name)) {
  // Copied before put(), since setenv may invalidate the pointer from getenv. A null result leaves
  // _before empty, so a variable that was absent is told apart from one set to "".
  if (const char* before = std::getenv(_name.c_str())) _before = before;
  put(_name, value);
}

ScopedVariable::~ScopedVariable() { put(_name, _before); }

}  // namespace talpex::testkit
