#include "app/ui/home/tunnel_error_text.h"

#include <optional>
#include <string_view>

#include "app/core/ipc/windows_service_manager.h"
#include "app/core/ipc/worker_contract.h"

namespace talpex::tunnel_error_text {
namespace {

// The address and port of the worker's "port <address> is held by another
// program", in whatever wrapping the failure came; none for another text,
// or for an address that is not digits, dots, colons and brackets.
std::optional<std::string> heldPort(std::string_view error) {
  const auto end = error.find(worker_contract::portHeldEnd);
  if (end == std::string_view::npos) return std::nullopt;
  const auto start = error.rfind(worker_contract::portHeldStart, end);
  if (start == std::string_view::npos) return std::nullopt;
  const auto address = error.substr(start + worker_contract::portHeldStart.size(),
                                    end - start - worker_contract::portHeldStart.size());
  if (address.empty() || address.find_first_not_of("0123456789abcdefABCDEF.:[]") != std::string_view::npos) {
    return std::nullopt;
  }
  return std::string(address);
}

}  // namespace

UiText of(const std::string& error) {
  if (WindowsServiceManager::isTurnedOff(error)) return UiText::of("errorServiceTurnedOff");
  if (const auto address = heldPort(error)) return UiText::of("errorPortHeld", {{"address", *address}});
  return UiText::verbatim(error);
}

}  // namespace talpex::tunnel_error_text
