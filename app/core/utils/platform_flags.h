#pragma once

#include "app/core/runtime/observable.h"

namespace talpex {

// Whether the top-level window takes its size from its content: not on
// this build. Read once at start-up.
struct PlatformHelper {
  static constexpr bool windowIsContentSized = false;
};

// Whether a tray is available for the window's minimize control: true until
// the desktop program reports otherwise at start (setAvailable, on the engine
// loop); a read-only holder so that the control can listen.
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
