#pragma once

#include "app/core/runtime/observable.h"

namespace talpex {

// Whether the top-level window takes its size from its content: not on
// this build. Read once at start-up.
struct PlatformHelper {
  static constexpr bool windowIsContentSized = false;
};

// Whether a tray can take the window: true until the desktop program reports
// otherwise (setAvailable, on the engine loop, at start and whenever a tray
// host comes or goes); a read-only holder so that the window's minimise
// control and its close can follow it.
struct LinuxTrayProbe {
  static const Observable<bool>& available() { return holder(); }
  static void setAvailable(bool available) { holder().set(available); }

 private:
  static Observable<bool>& holder() {
    static Observable<bool> value(true);
    return value;
  }
};

}  // namespace talpex
