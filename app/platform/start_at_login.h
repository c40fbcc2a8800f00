#pragma once

#include <string>

namespace talpex {

// The platform's start-at-login registration of the program. The shell sets
// it up once per run with the app's name and executable path.
class StartAtLogin {
 public:
  virtual ~StartAtLogin() = default;

  virtual void setup(std::string appName, std::string appPath) = 0;
  virtual bool isSetUp() const = 0;
  // The path the registration should start: the running program as the
  // user installed it. Error when it cannot be found.
  virtual std::string executablePath() const = 0;

  // Both throw StateError before setup() and Error when the registration
  // cannot be made or removed.
  virtual void enable() const = 0;
  virtual void disable() const = 0;
  virtual bool isEnabled() const = 0;
};

}  // namespace talpex
