#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "app/core/runtime/iso_date.h"
#include "app/core/runtime/json_read.h"

namespace talpex {

// The signed-in account.
struct UserProfile {
  std::string id{};
  std::string uuid{};
  std::string username{};
  std::string email{};
  std::optional<std::string> status{};
  std::optional<IsoDate> createdAt{};

  // TypeError on a missing key or a value of the wrong type (a numeric id too).
  static UserProfile fromJson(const Json& map);
  Json toJson() const;
  std::string toString() const;
  std::size_t hash() const;

  bool operator==(const UserProfile&) const = default;
};

}  // namespace talpex

template <>
struct std::hash<talpex::UserProfile> {
  std::size_t operator()(const talpex::UserProfile& v) const noexcept { return v.hash(); }
};
