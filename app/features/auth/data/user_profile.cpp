/*
 * Reads the signed-in account from JSON and gives it back as JSON, text and hash. The four
 * identifying texts are required; the status and creation date may be absent and are then written
 * as null. The hash is taken from the JSON form.
 */
#include "app/features/auth/data/user_profile.h"

#include "app/features/auth/data/record_support.h"

namespace talpex {

UserProfile UserProfile::fromJson(const Json& map) {
  record_support::requireObject(map, "UserProfile");
  UserProfile p;
  // `requireString` does not convert: an id sent as 42 and not "42" fails the whole profile.
  p.id = json_read::requireString(map, "id");
  p.uuid = json_read::requireString(map, "uuid");
  p.username = json_read::requireString(map, "username");
  p.email = json_read::requireString(map, "email");
  p.status = json_read::optString(map, "status");
  p.createdAt = iso_date::optFromJson(map, "createdAt");
  return p;
}

Json UserProfile::toJson() const {
  return Json{{"id", id},
              {"uuid", uuid},
              {"username", username},
              {"email", email},
              {"status", record_support::orNull(status)},
              {"createdAt", iso_date::toJson(createdAt)}};
}

std::string UserProfile::toString() const {
  return record_support::form("UserProfile", {{"id", id},
                                           {"uuid", uuid},
                                           {"username", username},
                                           {"email", email},
                                           {"status", record_support::value(status)},
                                           {"createdAt", iso_date::toText(createdAt)}});
}

// toJson holds each field that == compares, so equal profiles hash equally. A new field belongs in
// fromJson, toJson and toString; the defaulted == picks it up by itself.
std::size_t UserProfile::hash() const { return record_support::hash("UserProfile", toJson()); }

}  // namespace talpex
