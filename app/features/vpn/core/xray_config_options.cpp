/*
 * Gives a platform value a printable name, with a fallback for values outside the enumeration.
 */
#include "app/features/vpn/core/xray_config_options.h"

namespace talpex::xray_platform {

std::string toString(XrayPlatform p) {
  switch (p) {
    case XrayPlatform::windows: return "XrayPlatform.windows";
  }
  return "XrayPlatform.unknown";
}

}  // namespace talpex::xray_platform
