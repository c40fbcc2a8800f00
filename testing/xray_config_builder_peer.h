#pragma once

#include <string>
#include <vector>

#include "app/features/vpn/core/xray_config_builder.h"

namespace talpex {

// What tests reach inside XrayConfigBuilder: the site filter's rule
// readers on their own.
struct XrayConfigBuilderPeer {
  using Ids = std::vector<std::string>;
  static Ids suffixRules(const Ids& list) { return XrayConfigBuilder::_suffixRules(list); }
  static Ids processNames(const Ids& list) { return XrayConfigBuilder::_processNames(list); }
};

}  // namespace talpex
