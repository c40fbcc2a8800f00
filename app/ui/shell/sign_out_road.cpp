/*
 * Binds the sign-out steps to the application's holders and then runs them one at a time. Each
 * step sits behind its own catch, so a failure turns into a report and control moves on to the
 * next step.
 */
#include "app/ui/shell/sign_out_road.h"

#include "app/core/runtime/errors.h"
#include "app/core/runtime/spawn.h"
#include "app/features/providers/state_container.h"
#include "app/features/vpn/providers/vpn_service.h"
#include "app/features/vpn/providers/vpn_providers.h"

namespace talpex {

SignOutSteps SignOutSteps::of(StateContainer& state, VpnProviders& vpn, VpnService& service) {
  return SignOutSteps{
      .stopTunnel = [&service] { return service.stopVpn(); },
      .clearAccountState = [&vpn] { return vpn.vpn().clearAccountState(); },
      .invalidateSubscription = [&state] { state.invalidateSubscription(); },
      .logout = [&state] { return state.auth()->logout(); },
  };
}

namespace sign_out_road {

namespace {

// One step of the road: its failure is reported and the road goes on.
Task<void> runStep(std::function<Task<void>()> step) {
  // The step is called inside the try as well as awaited there, so an exception thrown before a
  // task exists, such as the one from an empty std::function, is reported the same way.
  try {
    auto task = step();
    co_await std::move(task);
  } catch (...) {
    spawn::reportUncaught(std::current_exception());
  }
}

}  // namespace

Task<void> run(SignOutSteps steps, std::string stopFailurePrefix, DebugConsole console) {
  try {
    auto stop = steps.stopTunnel();
    co_await std::move(stop);
  } catch (...) {
    debug_console::say(console, stopFailurePrefix + errors::describe(std::current_exception()));
  }
  auto clear = runStep(steps.clearAccountState);
  co_await std::move(clear);
  // This step is synchronous and gives no task to await, so runStep cannot take it and its catch
  // is repeated here.
  try {
    steps.invalidateSubscription();
  } catch (...) {
    spawn::reportUncaught(std::current_exception());
  }
  auto logout = runStep(steps.logout);
  co_await std::move(logout);
}

}  // namespace sign_out_road
}  // namespace talpex
