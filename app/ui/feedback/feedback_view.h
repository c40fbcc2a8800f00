#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/core/runtime/iso_date_time.h"
#include "app/features/auth/data/feedback_records.h"
#include "app/l10n/ui_text.h"

namespace talpex {

// A ticket's status as its chip shows it: the label and the colour
// (0xAARRGGBB); the chip's ground is that colour at 10 %.
struct FeedbackStatusChip {
  UiText label;
  std::uint32_t colour = 0;

  bool operator==(const FeedbackStatusChip&) const = default;
};

// A ticket card's preview line: the sender's word (a text key; empty for
// none), then ": " and `text`.
struct FeedbackPreview {
  std::string senderKey;
  std::string text;

  bool operator==(const FeedbackPreview&) const = default;
};

namespace feedback_view {

inline constexpr std::uint32_t kPendingColour = 0xFFF59E0B;
inline constexpr std::uint32_t kReadColour = 0xFF3B82F6;
inline constexpr std::uint32_t kRepliedColour = 0xFF10B981;
inline constexpr std::uint32_t kGreyColour = 0xFF94A3B8;

// "pending", "read", "replied", "closed" by their texts; any other status
// as it stands, in grey.
FeedbackStatusChip statusChip(const std::string& status);
// The last message with its sender's word, else the ticket's preview text.
FeedbackPreview preview(const FeedbackItem& item);
// "Y-MM-DD HH:MM" from the fields as read, the year with as many digits as
// it has: a time that named a zone in UTC, one without as written (never
// moved to local time, so no daylight-saving rule touches it); "" for none.
std::string formatDate(const std::optional<IsoDateTime>& date);
// The widest a message bubble may be: 62 % of the whole window's width.
double bubbleMaxWidth(double windowWidth);

}  // namespace feedback_view
}  // namespace talpex
