/*
 * Turns one JSON object of the announcements reply into a record; a field that breaks its rule
 * throws, so no half-filled record gets out.
 */
#include "app/features/announcement/data/announcement.h"

#include "app/core/runtime/iso_date_time.h"

namespace talpex {

Announcement Announcement::fromJson(const Json& json) {
  Announcement a;
  a.id = json_read::requireInt(json, "id");
  a.title = json_read::requireString(json, "title");
  a.content = json_read::requireString(json, "content");
  a.type = json_read::optString(json, "type").value_or("info");
  a.actionType = json_read::optString(json, "action_type").value_or("none");
  a.actionUrl = json_read::optString(json, "action_url");
  // Any other text, or none, becomes "once": "daily" gives "once".
  a.popupMode = json_read::optString(json, "popup_mode") == "every_login" ? "every_login" : "once";
  // The results of these three reads are dropped; they only make a bad priority or date fail the
  // parse.
  json_read::optInt(json, "priority");
  iso_date_time::requireStrict(json, "created_at");
  iso_date_time::optStrict(json, "expires_at");
  return a;
}

}  // namespace talpex
