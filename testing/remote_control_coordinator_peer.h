#pragma once

#include "app/features/vpn/control/remote_control_coordinator.h"

namespace talpex {

// What tests reach inside RemoteControlCoordinator: the evaluation of a
// control block on its own.
struct RemoteControlCoordinatorPeer {
  static RemoteControlCoordinator::Plan evaluate(RemoteControlCoordinator& c, const RemoteControl& control,
                                                 WallTime at) {
    return c._evaluate(control, at);
  }
};

}  // namespace talpex
