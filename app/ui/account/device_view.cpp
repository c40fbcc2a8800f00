#include "app/ui/account/device_view.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace talpex::device_view {

UiText displayName(const DeviceInfo& device) {
  if (device.deviceModel && !device.deviceModel->empty()) return UiText::verbatim(*device.deviceModel);
  if (device.platform && !device.platform->empty()) return UiText::verbatim(*device.platform);
  return UiText::of("unknownDevice");
}

std::string formatDate(const std::optional<IsoDate>& date) {
  if (!date) return "--";
  const auto seconds = std::chrono::floor<std::chrono::seconds>(date->time.time_since_epoch()).count();
  const auto t = static_cast<std::time_t>(seconds);
  std::tm fields{};
  // A zone-less text was placed in time by local time (iso_date::parse), so
  // local time gives back exactly the fields it held.
  if (date->utc) {
    ::gmtime_r(&t, &fields);
  } else {
    ::localtime_r(&t, &fields);
  }
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday);
  return text;
}

}  // namespace talpex::device_view
