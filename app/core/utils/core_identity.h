#pragma once

#include <string>
#include <vector>

namespace talpex {

// What the identification headers say about the active proxy core.
//
// PLACEHOLDER until the proxy-core adapter lands: these defaults are the
// fixed members of the one core the client ships. The adapter replaces them
// by handing DeviceInfoManager a provider that reads the active core; keep
// these values and the adapter's in step until then.
struct CoreIdentity {
  std::string id = "xray";
  std::string version = "26.11.9";
  std::vector<std::string> clientFeatures{"xhttp-cdn"};
};

}  // namespace talpex
