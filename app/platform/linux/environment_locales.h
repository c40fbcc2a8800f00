#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/system_locales.h"

namespace talpex {

// The preferred languages as a Linux desktop session gives them in the
// environment: the entries of LANGUAGE ("zh_TW:zh:en"), then the first of
// LC_ALL, LC_MESSAGES and LANG that is set and not empty. Each entry loses its
// codeset (".UTF-8") and modifier ("@euro"); empty entries and the portable
// locales "C" and "POSIX" name no language and are skipped. The clock's
// formats follow the first of LC_ALL, LC_TIME and LANG that is set and not
// empty ("C" when none is).
class EnvironmentLocales : public SystemLocales {
 public:
  // The value of one variable; none when it is not set.
  using Lookup = std::function<std::optional<std::string>(const char* name)>;

  // Over the process environment.
  EnvironmentLocales();
  explicit EnvironmentLocales(Lookup lookup);

  std::vector<std::string> preferredTags() const override;
  std::string timeFormatTag() const override;

 private:
  Lookup _lookup;
};

}  // namespace talpex
