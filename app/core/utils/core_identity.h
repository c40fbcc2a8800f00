#pragma once

#include <string>
#include <vector>

namespace talpex {

// What the identification headers say about the active proxy core.
//
// The product's DeviceInfoManager reads it from the active core
// (VpnCores::activeIdentity); the defaults here are for tests.
struct CoreIdentity {
  std::string id = "xray";
  std::string version = "26.11.9";
  std::vector<std::string> clientFeatures{"xhttp-cdn"};
};

}  // namespace talpex
