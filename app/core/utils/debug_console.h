#pragma once

#include <functional>
#include <string>

namespace talpex {

// Where a component writes its debug lines; empty: standard output.
using DebugConsole = std::function<void(const std::string&)>;

namespace debug_console {

void say(const DebugConsole& console, const std::string& line);

}  // namespace debug_console
}  // namespace talpex
