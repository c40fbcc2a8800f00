#pragma once

#include <string>

#include "app/core/runtime/json_read.h"

namespace talpex {

// The plan kind of a subscription (the "package" object of its answer).
struct SubscriptionPackage {
  std::string type = "standard";
  bool isTrial = false;

  // Absent or null keys take the defaults; a non-text `type`, `uuid` or
  // `name` or a non-boolean `isTrial` is a TypeError (`uuid` and `name` are
  // checked, not kept).
  static SubscriptionPackage fromJson(const Json& json);
};

}  // namespace talpex
