/*
 * Turns argv into strings from index 1 on, stopping at argc or at the first null pointer,
 * whichever comes first.
 */
#include "runner/entrypoint_args.h"

#include "app/core/runtime/utf_text.h"

namespace talpex::entrypoint_args {

std::vector<std::string> collectEntrypointArgs(int argc, const char* const* argv) {
  std::vector<std::string> args;
  if (argv == nullptr) return args;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    std::string arg(argv[i]);
    args.push_back(utf_text::isValidUtf8(arg) ? std::move(arg) : std::string());
  }
  return args;
}

}  // namespace talpex::entrypoint_args
