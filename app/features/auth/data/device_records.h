#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core/runtime/iso_date.h"
#include "app/core/runtime/json_read.h"
#include "app/core/utils/device_info_manager.h"

namespace talpex {

// The device-check body.
struct CheckDeviceRequest {
  std::string deviceId{};
  std::string platform{};
  std::string osVersion{};
  std::string deviceModel{};
  std::string userAgent{};

  // The five identity entries of the raw identity map, "" for a missing one.
  static CheckDeviceRequest of(const IdentityMap& identity);

  // The five keys in field order.
  Json toJson() const;
  std::string toString() const;
  std::size_t hash() const;

  bool operator==(const CheckDeviceRequest&) const = default;
};

struct CheckDeviceResponse {
  bool allowed = false;
  std::optional<std::string> reason{};
  // Any JSON number, cut to an integer.
  std::optional<std::int64_t> deviceLimit{};

  static CheckDeviceResponse fromJson(const Json& map);
  Json toJson() const;
  std::string toString() const;
  std::size_t hash() const;

  bool operator==(const CheckDeviceResponse&) const = default;
};

// One registered device.
struct DeviceInfo {
  std::string hwid{};  // "" when absent
  std::optional<std::string> platform{};
  std::optional<std::string> osVersion{};
  std::optional<std::string> deviceModel{};
  std::optional<IsoDate> createdAt{};

  // `updatedAt` is checked (a date text when present) but not kept.
  static DeviceInfo fromJson(const Json& map);
};

// The answer of the device list.
struct DeviceListResponse {
  std::vector<DeviceInfo> devices{};
  std::int64_t deviceCount = 0;  // the number of devices when absent
  std::int64_t deviceLimit = 2;  // 2 when absent

  static constexpr std::int64_t defaultDeviceLimit = 2;

  // Every element of `devices` must be an object.
  static DeviceListResponse fromJson(const Json& map);
};

}  // namespace talpex

template <>
struct std::hash<talpex::CheckDeviceRequest> {
  std::size_t operator()(const talpex::CheckDeviceRequest& v) const noexcept { return v.hash(); }
};
template <>
struct std::hash<talpex::CheckDeviceResponse> {
  std::size_t operator()(const talpex::CheckDeviceResponse& v) const noexcept { return v.hash(); }
};
