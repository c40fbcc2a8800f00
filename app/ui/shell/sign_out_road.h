#pragma once

#include <functional>
#include <string>

#include "app/core/runtime/asio.h"
#include "app/core/utils/debug_console.h"

namespace talpex {
class StateContainer;
class VpnProviders;
class VpnService;
}  // namespace talpex

namespace talpex {

// The steps both sign-out roads take, in this order: the device-revoked
// road of the shell and the account screen's sign-out.
struct SignOutSteps {
  std::function<Task<void>()> stopTunnel;         // VpnService::stopVpn
  std::function<Task<void>()> clearAccountState;  // VpnNotifier::clearAccountState
  std::function<void()> invalidateSubscription;   // StateContainer::invalidateSubscription
  std::function<Task<void>()> logout;             // AuthNotifier::logout

  // The steps over the application's own holders; each must outlive them.
  static SignOutSteps of(StateContainer& state, VpnProviders& vpn, VpnService& service);
};

namespace sign_out_road {

// Runs the steps in order, each awaited. A failing tunnel stop writes
// `stopFailurePrefix` + the error to the debug console. Every later step runs
// even when one before it failed (a device must not stay signed in, its token
// stored, because the tunnel's state could not be cleared), and each such
// failure goes to the uncaught-error handler. Never fails.
Task<void> run(SignOutSteps steps, std::string stopFailurePrefix, DebugConsole console);

}  // namespace sign_out_road
}  // namespace talpex
