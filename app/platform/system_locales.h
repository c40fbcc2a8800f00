#pragma once

#include <string>
#include <vector>

namespace talpex {

// The platform's list of the user's preferred interface languages, most
// preferred first: tags such as "zh_TW", "pt_BR" or "en" (codeset and
// modifier already cut). Empty when the system names none.
class SystemLocales {
 public:
  virtual ~SystemLocales() = default;

  virtual std::vector<std::string> preferredTags() const = 0;
  // The locale whose formats the user's clock times follow ("de_DE", "C"),
  // codeset and modifier cut; "C" when the system names none.
  virtual std::string timeFormatTag() const = 0;
};

}  // namespace talpex
