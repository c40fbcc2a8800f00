/*
 * Converts the device-check body, its answer and the registered-device list between JSON and
 * records. Required keys fail when they can't be read, while optional ones stay empty or get a
 * default. The check records also have a text form and a hash, both built by record_support; the
 * list records are only read.
 */
#include "app/features/auth/data/device_records.h"

#include "app/features/auth/data/record_support.h"

namespace talpex {

// The values are matched to the fields by position, so this order must follow the declaration
// order in the struct. Every field is a std::string, so swapping two of them would still compile
// and send, say, the OS version as the device model.
CheckDeviceRequest CheckDeviceRequest::of(const IdentityMap& identity) {
  return CheckDeviceRequest{record_support::identityEntry(identity, "X-HWID"),
                            record_support::identityEntry(identity, "X-Device-OS"),
                            record_support::identityEntry(identity, "X-Ver-OS"),
                            record_support::identityEntry(identity, "X-Device-Model"),
                            record_support::identityEntry(identity, "User-Agent")};
}

Json CheckDeviceRequest::toJson() const {
  return Json{{"deviceId", deviceId},
              {"platform", platform},
              {"osVersion", osVersion},
              {"deviceModel", deviceModel},
              {"userAgent", userAgent}};
}

std::string CheckDeviceRequest::toString() const {
  return record_support::form("CheckDeviceRequest", {{"deviceId", deviceId},
                                                  {"platform", platform},
                                                  {"osVersion", osVersion},
                                                  {"deviceModel", deviceModel},
                                                  {"userAgent", userAgent}});
}

// Goes over the same five fields as the defaulted ==, so equal requests have equal hashes.
std::size_t CheckDeviceRequest::hash() const { return record_support::hash("CheckDeviceRequest", toJson()); }

CheckDeviceResponse CheckDeviceResponse::fromJson(const Json& map) {
  record_support::requireObject(map, "CheckDeviceResponse");
  CheckDeviceResponse r;
  // The only key without a fallback: an answer that does not say whether the device is allowed is
  // an error, not a silent refusal.
  r.allowed = json_read::requireBool(map, "allowed");
  r.reason = json_read::optString(map, "reason");
  // A limit of 3.7 becomes 3; an absent one stays none, and no default is put in here.
  r.deviceLimit = json_read::optTruncatedInt(map, "deviceLimit");
  return r;
}

Json CheckDeviceResponse::toJson() const {
  return Json{{"allowed", allowed},
              {"reason", record_support::orNull(reason)},
              {"deviceLimit", record_support::orNull(deviceLimit)}};
}

std::string CheckDeviceResponse::toString() const {
  return record_support::form("CheckDeviceResponse", {{"allowed", record_support::value(allowed)},
                                                   {"reason", record_support::value(reason)},
                                                   {"deviceLimit", record_support::value(deviceLimit)}});
}

std::size_t CheckDeviceResponse::hash() const { return record_support::hash("CheckDeviceResponse", toJson()); }

DeviceInfo DeviceInfo::fromJson(const Json& map) {
  record_support::requireObject(map, "DeviceInfo");
  DeviceInfo d;
  d.hwid = json_read::optString(map, "hwid").value_or("");
  d.platform = json_read::optString(map, "platform");
  d.osVersion = json_read::optString(map, "osVersion");
  d.deviceModel = json_read::optString(map, "deviceModel");
  d.createdAt = iso_date::optFromJson(map, "createdAt");
  (void)iso_date::optFromJson(map, "updatedAt");
  return d;
}

DeviceListResponse DeviceListResponse::fromJson(const Json& map) {
  record_support::requireObject(map, "DeviceListResponse");
  DeviceListResponse r;
  // Without a `devices` array to read, the list stays empty and the count below falls back to 0.
  if (const Json* devices = json_read::optArray(map, "devices")) {
    r.devices.reserve(devices->size());
    // One element that is not an object makes DeviceInfo::fromJson throw and fails the whole list.
    // FeedbackThread differs here: it skips such elements.
    for (const Json& d : *devices) r.devices.push_back(DeviceInfo::fromJson(d));
  }
  // Must come after the loop, as the fallback is the number of devices just read: three devices
  // and no `deviceCount` give 3. A count that was sent wins, even when it differs from the list's
  // length.
  r.deviceCount = json_read::optTruncatedInt(map, "deviceCount").value_or(static_cast<std::int64_t>(r.devices.size()));
  r.deviceLimit = json_read::optTruncatedInt(map, "deviceLimit").value_or(defaultDeviceLimit);
  return r;
}

}  // namespace talpex
