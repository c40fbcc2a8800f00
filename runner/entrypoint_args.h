#pragma once

#include <string>
#include <vector>

namespace talpex::entrypoint_args {

// The program's arguments after its name, in order, for the application
// library's entry point: each one as it is when it is strict UTF-8, else an
// empty string in its place. Empty without arguments (or without argv).
std::vector<std::string> collectEntrypointArgs(int argc, const char* const* argv);

}  // namespace talpex::entrypoint_args
