/*
 * Reads locale preferences through a replaceable lookup, so the same rules run over the process
 * environment or over given values. Language tags and the time format take separate paths: the
 * first drops entries without a language, the second falls back to "C".
 */
#include "app/platform/linux/environment_locales.h"

#include <cstdlib>
#include <string_view>
#include <utility>

namespace talpex {
namespace {

std::optional<std::string> processVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// "de_DE.UTF-8@euro" -> "de_DE"; none for an entry that names no language.
std::optional<std::string> languageOf(std::string_view entry) {
  entry = entry.substr(0, entry.find_first_of(".@"));
  if (entry.empty() || entry == "C" || entry == "POSIX") return std::nullopt;
  return std::string(entry);
}

// Keeps order and duplicates: "de_DE.UTF-8::C:en" appends "de_DE" and "en".
void appendEntries(std::string_view list, std::vector<std::string>& out) {
  while (true) {
    const std::size_t colon = list.find(':');
    if (auto tag = languageOf(list.substr(0, colon))) out.push_back(std::move(*tag));
    if (colon == std::string_view::npos) return;
    list.remove_prefix(colon + 1);
  }
}

}  // namespace

EnvironmentLocales::EnvironmentLocales() : EnvironmentLocales(processVariable) {}

EnvironmentLocales::EnvironmentLocales(Lookup lookup) : _lookup(std::move(lookup)) {}

std::vector<std::string> EnvironmentLocales::preferredTags() const {
  std::vector<std::string> out;
  if (const auto list = _lookup("LANGUAGE")) appendEntries(*list, out);
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const auto value = _lookup(name);
    if (!value || value->empty()) continue;
    if (auto tag = languageOf(*value)) out.push_back(std::move(*tag));
    // Stops even when no tag was added: LC_ALL=C hides LANG=de_DE.UTF-8, as the first non-empty
    // variable decides.
    break;
  }
  return out;
}

std::string EnvironmentLocales::timeFormatTag() const {
  for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
    const auto value = _lookup(name);
    if (!value || value->empty()) continue;
    // Unlike languageOf, this keeps "C" and "POSIX"; a value such as ".UTF-8" is cut to nothing
    // and gives "C".
    const std::string_view entry = std::string_view(*value).substr(0, value->find_first_of(".@"));
    return entry.empty() ? std::string("C") : std::string(entry);
  }
  return "C";
}

}  // namespace talpex
