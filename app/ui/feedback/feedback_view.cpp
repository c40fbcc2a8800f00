/*
 * Turns ticket records into what the feedback pages draw: chips, preview lines, dates and the
 * bubble width. The functions keep no state.
 */
#include "app/ui/feedback/feedback_view.h"

#include <fmt/format.h>

namespace talpex::feedback_view {

FeedbackStatusChip statusChip(const std::string& status) {
  if (status == "pending") return {UiText::of("feedbackStatusPending"), kPendingColour};
  if (status == "read") return {UiText::of("feedbackStatusRead"), kReadColour};
  if (status == "replied") return {UiText::of("feedbackStatusReplied"), kRepliedColour};
  if (status == "closed") return {UiText::of("feedbackStatusClosed"), kGreyColour};
  // The backend's word becomes the label untranslated, so a new status still shows.
  return {UiText::verbatim(status), kGreyColour};
}

FeedbackPreview preview(const FeedbackItem& item) {
  if (item.lastMessage) {
    return {item.lastMessage->isUser() ? "feedbackYou" : "feedbackSupport", item.lastMessage->content};
  }
  return {{}, item.previewText()};
}

std::string formatDate(const std::optional<IsoDateTime>& date) {
  if (!date) return {};
  const IsoDateTime shown = iso_date_time::inUtc(*date);
  // Month, day, hour and minute are padded to two digits: 5 March 2024, 7:09 gives "2024-03-05
  // 07:09".
  return fmt::format("{}-{:02}-{:02} {:02}:{:02}", shown.year, shown.month, shown.day, shown.hour, shown.minute);
}

double bubbleMaxWidth(double windowWidth) { return windowWidth * 0.62; }

}  // namespace talpex::feedback_view
