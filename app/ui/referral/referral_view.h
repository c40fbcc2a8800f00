#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/core/runtime/iso_date_time.h"
#include "app/features/referral/data/referral_record.h"
#include "app/l10n/ui_text.h"

namespace talpex {

// A record's state as its chip shows it: the label and the colour
// (0xAARRGGBB); the chip's ground is that colour at 10 %.
struct ReferralStatusChip {
  UiText label;
  std::uint32_t colour = 0;

  bool operator==(const ReferralStatusChip&) const = default;
};

namespace referral_view {

inline constexpr std::uint32_t kGreenColour = 0xFF10B981;
inline constexpr std::uint32_t kGreyColour = 0xFF94A3B8;
inline constexpr std::uint32_t kAmberColour = 0xFFF59E0B;
inline constexpr std::uint32_t kRedColour = 0xFFFF7675;

// "REWARDED", "PENDING", "CAPPED", "REVOKED", compared exactly; anything
// else is invalid, in grey.
ReferralStatusChip statusChip(const std::string& status);
// The reward badge: only a rewarded record with days above 0 has one.
std::optional<UiText> rewardBadge(const ReferralRecord& record);
// "YYYY-MM-DD" from the fields as the backend wrote them; "" for none.
std::string formatDate(const std::optional<IsoDateTime>& date);

}  // namespace referral_view
}  // namespace talpex
