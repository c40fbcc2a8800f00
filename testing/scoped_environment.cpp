/*
 * Keeps each change as a ScopedVariable on a stack and undoes the changes newest first.
 */
#include "testing/scoped_environment.h"

namespace talpex::testkit {

ScopedEnvironment::~ScopedEnvironment() {
  while (!_changes.empty()) _changes.pop_back();
}

void ScopedEnvironment::set(const std::string& name, const std::string& value) {
  _changes.push_back(std::make_unique<ScopedVariable>(name, value));
}

void ScopedEnvironment::unset(const std::string& name) {
  _changes.push_back(std::make_unique<ScopedVariable>(name, std::nullopt));
}

}  // namespace talpex::testkit
