#pragma once

#include <filesystem>

#include "app/features/vpn/core/xray_core.h"

namespace talpex {

// What tests reach inside XrayCore: the rule data's copy on its own.
struct XrayCorePeer {
  static std::filesystem::path ensureGeodata(XrayCore& core) { return core._ensureGeodata(); }
};

}  // namespace talpex
