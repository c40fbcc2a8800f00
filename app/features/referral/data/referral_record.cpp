/*
 * Reads a page of referral records from JSON, handing each array item to the record's own reader.
 */
#include "app/features/referral/data/referral_record.h"

namespace talpex {

ReferralRecord ReferralRecord::fromJson(const Json& json) {
  ReferralRecord record;
  // The result is dropped on purpose: the call stays for its type check, which throws on a
  // non-text value.
  json_read::optString(json, "uuid");
  record.refereeEmail = json_read::optString(json, "refereeEmail").value_or("");
  record.status = json_read::optString(json, "status").value_or("");
  record.rewardDays = json_read::optTruncatedInt(json, "rewardDays").value_or(0);
  record.createdAt = iso_date_time::optLenient(json, "createdAt");
  iso_date_time::optLenient(json, "rewardedAt");
  iso_date_time::optLenient(json, "revokedAt");
  return record;
}

ReferralRecordsPage ReferralRecordsPage::fromJson(const Json& json) {
  ReferralRecordsPage page;
  page.total = json_read::optTruncatedInt(json, "total").value_or(0);
  json_read::optDouble(json, "page");
  json_read::optDouble(json, "limit");
  if (const Json* records = json_read::optArray(json, "records")) {
    // One item that throws fails the whole page; total is read separately and is not compared with
    // the list's size.
    for (const auto& item : *records) page.records.push_back(ReferralRecord::fromJson(item));
  }
  return page;
}

}  // namespace talpex
