/*
 * Asks the core for its active outbound tag under a time limit, turning any standard exception
 * into no tag.
 */
#include "app/features/vpn/core/core_control.h"

#include "app/core/runtime/timeout.h"

namespace talpex::core_control {

Task<std::optional<std::string>> fetchActiveOutboundTag(CoreControl& control, Clock& clock) {
  try {
    auto call = control.activeOutboundTag(kActiveTagLimit);
    // Bounds the wait even if the call overruns the limit it was given.
    auto bounded = timeout::within(clock, kActiveTagLimit, std::move(call), "active outbound tag");
    co_return co_await std::move(bounded);
  } catch (const std::exception&) {
  }
  co_return std::nullopt;
}

}  // namespace talpex::core_control
