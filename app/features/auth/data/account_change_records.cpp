/*
 * Maps two small account answers between JSON and records. The hash of each is taken from its
 * toJson output, so a new field must be added there to count in it, while the text form lists its
 * fields separately and needs its own change.
 */
#include "app/features/auth/data/account_change_records.h"

#include "app/features/auth/data/record_support.h"

namespace talpex {

BasicSuccessResponse BasicSuccessResponse::fromJson(const Json& map) {
  record_support::requireObject(map, "BasicSuccessResponse");
  return BasicSuccessResponse{json_read::requireBool(map, "success")};
}

Json BasicSuccessResponse::toJson() const { return Json{{"success", success}}; }

std::string BasicSuccessResponse::toString() const {
  return record_support::form("BasicSuccessResponse", {{"success", record_support::value(success)}});
}

// Equal records give equal JSON and so equal hashes, as unordered containers require.
std::size_t BasicSuccessResponse::hash() const { return record_support::hash("BasicSuccessResponse", toJson()); }

VerificationCodeResponse VerificationCodeResponse::fromJson(const Json& map) {
  record_support::requireObject(map, "VerificationCodeResponse");
  VerificationCodeResponse r;
  r.success = json_read::requireBool(map, "success");
  r.expireAt = iso_date::optFromJson(map, "expireAt");
  return r;
}

Json VerificationCodeResponse::toJson() const {
  // The "expireAt" key is written even when the record holds no date.
  return Json{{"success", success}, {"expireAt", iso_date::toJson(expireAt)}};
}

std::string VerificationCodeResponse::toString() const {
  return record_support::form("VerificationCodeResponse", {{"success", record_support::value(success)},
                                                           {"expireAt", iso_date::toText(expireAt)}});
}

std::size_t VerificationCodeResponse::hash() const {
  return record_support::hash("VerificationCodeResponse", toJson());
}

}  // namespace talpex
