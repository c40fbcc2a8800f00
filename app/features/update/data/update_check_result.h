#pragma once

#include <exception>
#include <optional>
#include <string>

#include "app/features/update/data/app_version.h"

namespace talpex {

enum class UpdateCheckStatus { available, upToDate, failed };

// The outcome of one version check: the offered version with `available`,
// the failure with `failed`, neither with `upToDate`.
struct UpdateCheckResult {
  UpdateCheckStatus status = UpdateCheckStatus::upToDate;
  std::optional<AppVersion> data;
  std::exception_ptr error;

  static UpdateCheckResult available(AppVersion version) {
    return {UpdateCheckStatus::available, std::move(version), nullptr};
  }
  static UpdateCheckResult failed(std::exception_ptr error) { return {UpdateCheckStatus::failed, std::nullopt, error}; }
  // The one shared up-to-date result.
  static const UpdateCheckResult& upToDate() {
    static const UpdateCheckResult result{};
    return result;
  }
};

namespace update_check_result {

// "UpdateCheckStatus.available", ...
std::string statusText(UpdateCheckStatus status);

}  // namespace update_check_result
}  // namespace talpex
