#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/core/runtime/iso_date_time.h"
#include "app/core/runtime/json_read.h"

namespace talpex {

// One message of a feedback ticket. `uuid` is checked (a text when present) but not kept.
struct FeedbackMessage {
  std::string sender = "user";
  std::string content{};
  std::optional<IsoDateTime> createdAt{};

  static FeedbackMessage fromJson(const Json& map);
  bool isUser() const { return sender == "user"; }
};

// One ticket of the list. `category` and `repliedAt` are checked but not kept.
struct FeedbackItem {
  std::string uuid{};
  std::string subject{};
  std::string content{};
  std::string status = "pending";
  std::optional<std::string> adminReply{};
  std::optional<IsoDateTime> createdAt{};
  // None also when the value is not a JSON object.
  std::optional<FeedbackMessage> lastMessage{};
  // True only for the JSON value true.
  bool hasUnread = false;
  std::optional<IsoDateTime> updatedAt{};

  static FeedbackItem fromJson(const Json& map);
  // The last message's content when not empty, else a non-empty admin reply,
  // else the ticket's own content.
  const std::string& previewText() const;
};

// One ticket with its messages. `uuid`, `subject`, `category`, `createdAt`
// and `updatedAt` are checked but not kept.
struct FeedbackThread {
  std::string status = "pending";
  // The object elements of `messages`, in order; other elements are skipped.
  std::vector<FeedbackMessage> messages{};

  static FeedbackThread fromJson(const Json& map);
};

// The answer of a new ticket: its reader checks the keys and keeps nothing.
struct FeedbackResponse {
  static FeedbackResponse fromJson(const Json& map);
};

}  // namespace talpex
