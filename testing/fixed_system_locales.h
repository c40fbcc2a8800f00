#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/platform/system_locales.h"

namespace talpex::testkit {

// A system that prefers the given tags (and writes clock times as
// `timeTag` does); counts how often it was asked for the tags.
class FixedSystemLocales : public SystemLocales {
 public:
  explicit FixedSystemLocales(std::vector<std::string> tags = {}, std::string timeTag = "en_US")
      : _tags(std::move(tags)), _timeTag(std::move(timeTag)) {}

  std::vector<std::string> preferredTags() const override {
    ++_reads;
    return _tags;
  }
  std::string timeFormatTag() const override { return _timeTag; }
  int reads() const { return _reads; }

 private:
  std::vector<std::string> _tags;
  std::string _timeTag;
  mutable int _reads = 0;
};

}  // namespace talpex::testkit
