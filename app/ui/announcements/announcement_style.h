#pragma once

#include <cstdint>
#include <string_view>

namespace talpex::announcement_style {

// Which of the four icons a style draws.
enum class Icon { info, warning, promotion, maintenance };

// The look of an announcement's type; colours 0xRRGGBB.
struct Style {
  Icon icon = Icon::info;
  std::uint32_t background = 0;
  std::uint32_t accent = 0;
  std::uint32_t text = 0;

  bool operator==(const Style&) const = default;
};

// By exact comparison: "warning", "promotion", "maintenance"; anything else
// (an empty type, "Warning", "info") is the blue info style.
Style of(std::string_view type);

}  // namespace talpex::announcement_style
