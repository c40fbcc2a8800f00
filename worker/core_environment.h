#pragma once

#include <string>
#include <vector>

// The proxy core's environment. The worker's own (root's, with a direct
// launch anything its starter had) stays with the worker.
namespace talpex::core_environment {

// "PATH=/usr/bin:/bin", then LANG and TALPEX_FAKE_CORE_SCRIPT as
// `environment` (a null-ended list, environ's form) holds them, each only
// when it is there. The script variable is read by the test core alone and
// set by the test rig alone.
std::vector<std::string> from(const char* const* environment);

}  // namespace talpex::core_environment
