/*
 * Picks an announcement type's icon and three colours by a chain of exact comparisons whose last
 * return takes whatever did not match.
 */
#include "app/ui/announcements/announcement_style.h"

namespace talpex::announcement_style {

Style of(std::string_view type) {
  if (type == "warning") return {Icon::warning, 0xFFF7ED, 0xF97316, 0xC2410C};
  if (type == "promotion") return {Icon::promotion, 0xF0FDF4, 0x22C55E, 0x15803D};
  if (type == "maintenance") return {Icon::maintenance, 0xFEF2F2, 0xEF4444, 0xB91C1C};
  return {Icon::info, 0xEFF6FF, 0x3B82F6, 0x1D4ED8};
}

}  // namespace talpex::announcement_style
