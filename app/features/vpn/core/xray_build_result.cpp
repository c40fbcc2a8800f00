/*
 * Serializes a finished build to JSON, turning the ordered tag and port pairs into an object keyed
 * by tag.
 */
#include "app/features/vpn/core/xray_build_result.h"

namespace talpex {

Json XrayBuildResult::toJson() const {
  Json ports = Json::object();
  for (const auto& [tag, port] : probePorts) ports[tag] = port;
  Json out = Json::object();
  out["config"] = config;
  out["altTags"] = altTags;
  out["cdnTags"] = cdnTags;
  out["mainTags"] = mainTags;
  out["probePorts"] = std::move(ports);
  return out;
}

}  // namespace talpex
