#pragma once

#include <vector>

#include "app/core/runtime/gui_call.h"
#include "app/platform/display_info.h"

class QScreen;

namespace talpex {

// The displays as Qt's screens describe them, read on the GUI thread
// through the engine's GUI call. Without any screen both calls fail with
// StateError.
class QtDisplayInfo final : public DisplayInfo {
 public:
  explicit QtDisplayInfo(GuiCall& gui) : _gui(gui) {}

  Task<Display> primaryDisplay() override;
  Task<std::vector<Display>> allDisplays() override;

 private:
  GuiCall& _gui;
};

namespace qt_display_info {

// One screen as a Display. GUI thread.
Display describe(const QScreen& screen);
// Every screen, the primary first. GUI thread.
std::vector<Display> describeAll();

}  // namespace qt_display_info
}  // namespace talpex
