#pragma once

#include <vector>

#include "app/platform/display_info.h"
#include "testing/call_recorder.h"

namespace talpex::testkit {

// Displays as the test lays them out; one full-HD display by default, the
// first being the primary. Calls: "primaryDisplay", "allDisplays".
class FakeDisplayInfo final : public DisplayInfo, public CallRecorder {
 public:
  std::vector<Display> displays{Display{"1", "Fake display", 0, 0, 1920, 1080, 0, 0, 1920, 1040, 1.0}};

  // StateError when the test left no display.
  Task<Display> primaryDisplay() override;
  Task<std::vector<Display>> allDisplays() override;
};

}  // namespace talpex::testkit
