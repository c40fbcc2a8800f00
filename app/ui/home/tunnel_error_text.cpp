#include "app/ui/home/tunnel_error_text.h"

#include "app/core/ipc/windows_service_manager.h"

namespace talpex::tunnel_error_text {

UiText of(const std::string& error) {
  if (WindowsServiceManager::isTurnedOff(error)) return UiText::of("errorServiceTurnedOff");
  return UiText::verbatim(error);
}

}  // namespace talpex::tunnel_error_text
