#include "app/ui/qt/app_main.h"

namespace talpex {

// Placeholder until the shell lands: the program can be built and started
// against it, and nothing is shown.
void appMain(std::vector<std::string> /*args*/, AppHost /*host*/) {}

}  // namespace talpex
