#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/platform/system_locales.h"

namespace talpex::testkit {

// A system that prefers the given tags; counts how often it was asked.
class FixedSystemLocales : public SystemLocales {
 public:
  explicit FixedSystemLocales(std::vector<std::string> tags = {}) : _tags(std::move(tags)) {}

  std::vector<std::string> preferredTags() const override {
    ++_reads;
    return _tags;
  }
  int reads() const { return _reads; }

 private:
  std::vector<std::string> _tags;
  mutable int _reads = 0;
};

}  // namespace talpex::testkit
