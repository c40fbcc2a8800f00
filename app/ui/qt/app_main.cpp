#include "app/ui/qt/app_main.h"

#include "app/ui/qt/shell_binding.h"

namespace talpex {

void appMain(std::vector<std::string> /*args*/, AppHost host) {
  // Owned by the root item: it ends with the window's content, after the
  // engine has stopped.
  new ShellBinding(host);
}

}  // namespace talpex
