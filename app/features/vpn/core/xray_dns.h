#pragma once

#include "app/core/runtime/json_read.h"
#include "app/features/vpn/core/xray_build_plan.h"

namespace talpex::xray_dns {

// The "dns" section: the CDN host's own resolvers, the site filter, the
// smart-routing split (backend, vendors, education, domestic categories,
// fake DNS) and the proxied resolver last.
Json section(const XrayBuildPlan& plan);

}  // namespace talpex::xray_dns
