/*
 * Hands out one shared list that nothing is added to.
 */
#include "app/core/utils/win_security_probe.h"

namespace talpex {

const std::vector<std::string>& WinSecurityProbe::detect() {
  static const std::vector<std::string> found;
  return found;
}

}  // namespace talpex
