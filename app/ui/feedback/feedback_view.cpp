#include "app/ui/feedback/feedback_view.h"

#include <ctime>

#include <fmt/format.h>

namespace talpex::feedback_view {

FeedbackStatusChip statusChip(const std::string& status) {
  if (status == "pending") return {UiText::of("feedbackStatusPending"), kPendingColour};
  if (status == "read") return {UiText::of("feedbackStatusRead"), kReadColour};
  if (status == "replied") return {UiText::of("feedbackStatusReplied"), kRepliedColour};
  if (status == "closed") return {UiText::of("feedbackStatusClosed"), kGreyColour};
  return {UiText::verbatim(status), kGreyColour};
}

FeedbackPreview preview(const FeedbackItem& item) {
  if (item.lastMessage) {
    return {item.lastMessage->isUser() ? "feedbackYou" : "feedbackSupport", item.lastMessage->content};
  }
  return {{}, item.previewText()};
}

std::string formatDate(const std::optional<IsoDate>& date) {
  if (!date) return {};
  const std::time_t seconds = std::chrono::system_clock::to_time_t(date->time);
  std::tm fields{};
  // A zone-less time was placed in local time when it was read; reading it
  // back in local time gives the fields as the backend wrote them.
  const bool ok = date->utc ? gmtime_r(&seconds, &fields) != nullptr : localtime_r(&seconds, &fields) != nullptr;
  if (!ok) return {};
  return fmt::format("{}-{:02}-{:02} {:02}:{:02}", fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday,
                     fields.tm_hour, fields.tm_min);
}

double bubbleMaxWidth(double windowWidth) { return windowWidth * 0.62; }

}  // namespace talpex::feedback_view
