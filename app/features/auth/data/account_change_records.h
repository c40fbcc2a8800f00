/*
 * Declares two plain answer records that compare by value, and makes them usable as keys of
 * unordered containers through std::hash specialisations that forward to their own hash method.
 */
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "app/core/runtime/iso_date.h"
#include "app/core/runtime/json_read.h"

namespace talpex {

// The answer of device removal and of the e-mail and password changes.
struct BasicSuccessResponse {
  bool success = false;

  static BasicSuccessResponse fromJson(const Json& map);
  Json toJson() const;
  std::string toString() const;
  std::size_t hash() const;

  bool operator==(const BasicSuccessResponse&) const = default;
};

// The answer of the e-mail code request.
struct VerificationCodeResponse {
  bool success = false;
  // Part of the defaulted comparison: two answers that differ only in this date are unequal.
  std::optional<IsoDate> expireAt{};

  static VerificationCodeResponse fromJson(const Json& map);
  Json toJson() const;
  std::string toString() const;
  std::size_t hash() const;

  bool operator==(const VerificationCodeResponse&) const = default;
};

}  // namespace talpex

// Placed after the namespace closes, because a specialisation of std::hash cannot be declared
// inside talpex.
template <>
struct std::hash<talpex::BasicSuccessResponse> {
  std::size_t operator()(const talpex::BasicSuccessResponse& v) const noexcept { return v.hash(); }
};
template <>
struct std::hash<talpex::VerificationCodeResponse> {
  std::size_t operator()(const talpex::VerificationCodeResponse& v) const noexcept { return v.hash(); }
};
