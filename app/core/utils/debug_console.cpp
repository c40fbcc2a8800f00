/*
 * Passes a line to the given sink, or prints and flushes it when empty.
 */
#include "app/core/utils/debug_console.h"

#include <iostream>

namespace talpex::debug_console {

void say(const DebugConsole& console, const std::string& line) {
  if (console) {
    console(line);
  } else {
    std::cout << line << std::endl;
  }
}

}  // namespace talpex::debug_console
