#pragma once

#include "app/core/runtime/json_read.h"
#include "app/features/vpn/core/xray_build_plan.h"

namespace talpex::xray_routing {

// The routing rules, first match wins: one rule per probe line, then the
// fixed table of rules (each with the condition under which it is written).
Json rules(const XrayBuildPlan& plan);

// The "routing" section: domain strategy, the balancer "auto" when there is
// more than one line, and the rules.
Json section(const XrayBuildPlan& plan);

}  // namespace talpex::xray_routing
