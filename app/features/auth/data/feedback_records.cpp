/*
 * Reads feedback tickets, their messages and the answer to a new ticket from JSON. Each reader
 * first insists on an object, then fills absent texts with defaults. Keys the app does not keep
 * are still read and their result is cast to void, so that a value of the wrong type is noticed.
 * Nested messages go through FeedbackMessage::fromJson, both in the list and in a thread.
 */
#include "app/features/auth/data/feedback_records.h"

#include "app/features/auth/data/record_support.h"

namespace talpex {

namespace {

// The status of a list item or a thread whose answer has none.
constexpr const char* kPending = "pending";

}  // namespace

FeedbackMessage FeedbackMessage::fromJson(const Json& map) {
  record_support::requireObject(map, "FeedbackMessage");
  FeedbackMessage m;
  (void)json_read::optString(map, "uuid");
  // A message without a sender counts as the user's own, so isUser() is true for it.
  m.sender = json_read::optString(map, "sender").value_or("user");
  m.content = json_read::optString(map, "content").value_or("");
  m.createdAt = iso_date_time::optLenient(map, "createdAt");
  return m;
}

FeedbackItem FeedbackItem::fromJson(const Json& map) {
  record_support::requireObject(map, "FeedbackItem");
  FeedbackItem f;
  f.uuid = json_read::optString(map, "uuid").value_or("");
  (void)json_read::optString(map, "category");
  f.subject = json_read::optString(map, "subject").value_or("");
  f.content = json_read::optString(map, "content").value_or("");
  f.status = json_read::optString(map, "status").value_or(kPending);
  f.adminReply = json_read::optString(map, "adminReply");
  f.createdAt = iso_date_time::optLenient(map, "createdAt");
  (void)iso_date_time::optLenient(map, "repliedAt");
  // A `lastMessage` that is null, a text or a list is ignored. Once it is an object it is read in
  // full, and a bad field inside it fails the whole item.
  if (const Json* last = json_read::find(map, "lastMessage"); last != nullptr && last->is_object()) {
    f.lastMessage = FeedbackMessage::fromJson(*last);
  }
  const Json* unread = json_read::find(map, "hasUnread");
  // The type is tested before get<bool>(), which throws on other types; 1 or "true" therefore
  // gives false and no error.
  f.hasUnread = unread != nullptr && unread->is_boolean() && unread->get<bool>();
  f.updatedAt = iso_date_time::optLenient(map, "updatedAt");
  return f;
}

// Returns a reference into this item, so it must not outlive the item or a change to it. With an
// empty last message and the reply "Done" the result is "Done"; with neither, it is the ticket's
// content, which may be empty.
const std::string& FeedbackItem::previewText() const {
  if (lastMessage && !lastMessage->content.empty()) return lastMessage->content;
  if (adminReply && !adminReply->empty()) return *adminReply;
  return content;
}

FeedbackThread FeedbackThread::fromJson(const Json& map) {
  record_support::requireObject(map, "FeedbackThread");
  FeedbackThread t;
  (void)json_read::optString(map, "uuid");
  (void)json_read::optString(map, "subject");
  (void)json_read::optString(map, "category");
  t.status = json_read::optString(map, "status").value_or(kPending);
  // A missing `messages`, or one that is not a list, gives an empty thread and no error.
  if (const Json* messages = json_read::find(map, "messages"); messages != nullptr && messages->is_array()) {
    for (const Json& m : *messages) {
      if (m.is_object()) t.messages.push_back(FeedbackMessage::fromJson(m));
    }
  }
  (void)iso_date_time::optLenient(map, "createdAt");
  (void)iso_date_time::optLenient(map, "updatedAt");
  return t;
}

// Called for its checks alone: the record that comes back has no fields, but a key of the wrong
// type still throws.
FeedbackResponse FeedbackResponse::fromJson(const Json& map) {
  record_support::requireObject(map, "FeedbackResponse");
  (void)json_read::optString(map, "uuid");
  (void)json_read::optString(map, "category");
  (void)json_read::optString(map, "subject");
  (void)json_read::optString(map, "status");
  (void)iso_date_time::optLenient(map, "createdAt");
  return FeedbackResponse{};
}

}  // namespace talpex
