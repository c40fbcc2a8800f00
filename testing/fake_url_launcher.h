#pragma once

#include <string>
#include <vector>

#include "app/platform/url_launcher.h"
#include "testing/call_recorder.h"

namespace talpex::testkit {

// Records the addresses it is asked to open and answers `accept`. Calls: "launch".
class FakeUrlLauncher final : public UrlLauncher, public CallRecorder {
 public:
  std::vector<std::string> urls;
  bool accept = true;

  Task<bool> launch(std::string url) override;
};

}  // namespace talpex::testkit
