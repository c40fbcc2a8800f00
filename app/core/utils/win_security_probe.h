#pragma once

#include <string>
#include <vector>

namespace talpex {

// The security suites known to interfere with tunnels that are installed
// here. The desktop platform has none of them: the list is always empty,
// computed once and cached for the life of the process.
class WinSecurityProbe {
 public:
  static const std::vector<std::string>& detect();
};

}  // namespace talpex
