#pragma once

#include "app/ui/feedback/feedback_controller.h"
#include "app/ui/feedback/feedback_detail_controller.h"

namespace talpex {

// What tests reach inside the feedback pages' controllers: the steps their
// intents start, to be awaited.
struct FeedbackControllerPeer {
  static Task<void> submit(FeedbackController& page) { return page._submit(); }
  static Task<void> loadFeedbacks(FeedbackController& page) { return page._loadFeedbacks(); }
};

struct FeedbackDetailControllerPeer {
  static Task<void> send(FeedbackDetailController& page) { return page._send(); }
};

}  // namespace talpex
