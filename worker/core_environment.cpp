/*
 * Gives the core a fixed PATH plus the listed variables, so nothing else in the worker's
 * environment reaches it.
 */
#include "worker/core_environment.h"

#include <string_view>

namespace talpex::core_environment {
namespace {

constexpr std::string_view kPassed[] = {"LANG", "TALPEX_FAKE_CORE_SCRIPT"};

}  // namespace

std::vector<std::string> from(const char* const* environment) {
  std::vector<std::string> out{"PATH=/usr/bin:/bin"};
  for (const std::string_view name : kPassed) {
    for (const char* const* entry = environment; entry && *entry; ++entry) {
      const std::string_view text(*entry);
      // The size test keeps the index in range; the '=' keeps LANGUAGE=de from passing as LANG.
      if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=') {
        out.emplace_back(text);
        break;
      }
    }
  }
  return out;
}

}  // namespace talpex::core_environment
