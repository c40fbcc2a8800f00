#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/core/runtime/json_read.h"

namespace talpex {

// One announcement of GET /announcements.
struct Announcement {
  std::int64_t id = 0;
  std::string title;
  std::string content;
  std::string type = "info";
  std::string actionType = "none";
  std::optional<std::string> actionUrl;
  std::string popupMode = "once";  // "every_login" or "once"

  // "id", "title", "content" and "created_at" (an ISO-8601 text) are
  // required; "expires_at", when set, must parse the same way; "priority"
  // must be an integer when present. A value of another type, or a date
  // that does not parse, fails (TypeError / FormatError).
  static Announcement fromJson(const Json& json);

  // An empty action address still counts: the screen decides what to do.
  bool hasAction() const { return actionType == "url" && actionUrl.has_value(); }
  bool operator==(const Announcement&) const = default;
};

}  // namespace talpex
