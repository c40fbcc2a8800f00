#pragma once

#include <filesystem>

#include "app/core/runtime/errors.h"
#include "app/core/utils/preferences.h"

namespace talpex::testkit {

// A store whose disk is gone: reads serve `values`, every write fails with
// "disk full" (the value is changed in memory first, as a real store does).
class FailingPreferences final : public Preferences {
 public:
  explicit FailingPreferences(Json values = Json::object()) : Preferences(std::move(values)) {}
  std::filesystem::path file() const override { return "/unwritable/prefs.json"; }

 protected:
  void persist(const Json&) override { throw Error("disk full"); }
};

}  // namespace talpex::testkit
