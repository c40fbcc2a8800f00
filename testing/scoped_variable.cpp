#include "testing/scoped_variable.h"

#include <cstdlib>

namespace talpex::testkit {

ScopedVariable::ScopedVariable(std::string name, const std::string& value) : _name(std::move(name)) {
  if (const char* before = std::getenv(_name.c_str())) _before = before;
  ::setenv(_name.c_str(), value.c_str(), 1);
}

ScopedVariable::~ScopedVariable() {
  if (_before) {
    ::setenv(_name.c_str(), _before->c_str(), 1);
  } else {
    ::unsetenv(_name.c_str());
  }
}

}  // namespace talpex::testkit
