#pragma once

#include "app/core/runtime/observable.h"

namespace talpex {

// Whether the top-level window takes its size from its content: not on
// this build. Read once at start-up.
struct PlatformHelper {
  static constexpr bool windowIsContentSized = false;
};

// Whether a tray is available for the window's minimize control: always on
// this build, and nothing changes it; a holder so that the control can listen.
struct LinuxTrayProbe {
  static Observable<bool>& available() {
    static Observable<bool> holder(true);
    return holder;
  }
};

}  // namespace talpex
