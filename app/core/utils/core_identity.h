#pragma once

#include <string>
#include <vector>

namespace talpex {

// What the identification headers say about the active proxy core.
//
// The engine's DeviceInfoManager reads it from the engine's core
// (VpnCores::identityOf); the defaults here are for tools and tests.
struct CoreIdentity {
  std::string id = "xray";
  std::string version = "26.11.9";
  std::vector<std::string> clientFeatures{"xhttp-cdn"};
};

}  // namespace talpex
