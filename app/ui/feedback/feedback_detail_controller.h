#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/observable.h"
#include "app/ui/frame/page_state.h"
#include "app/features/providers/state_container.h"
#include "app/l10n/ui_text.h"
#include "app/ui/shell/root_messenger.h"

namespace talpex {

// One message of a ticket's thread as its bubble shows it.
struct FeedbackBubble {
  bool user = false;  // the user's own, on the right; anything else is support's
  std::string content;
  std::string date;

  bool operator==(const FeedbackBubble&) const = default;
};

// What a ticket's thread page shows. The reply input is two-way, as the
// feedback page's is; `scrollToEnd` grows each time the list should scroll
// to its end. The messages are shared, so an edit of the reply copies none.
struct FeedbackDetailSnapshot {
  enum class Phase { loading, failed, list };

  UiText title;
  Phase phase = Phase::loading;
  std::shared_ptr<const std::vector<FeedbackBubble>> messages;
  std::string status = "pending";
  bool closed = false;  // the closed banner instead of the reply bar
  std::string reply;
  std::uint64_t inputRevision = 0;
  bool sending = false;
  bool canSend = false;
  std::uint64_t scrollToEnd = 0;

  bool operator==(const FeedbackDetailSnapshot& other) const {
    return title == other.title && phase == other.phase && sameMessages(other) && status == other.status &&
           closed == other.closed && reply == other.reply && inputRevision == other.inputRevision &&
           sending == other.sending && canSend == other.canSend && scrollToEnd == other.scrollToEnd;
  }
  bool sameMessages(const FeedbackDetailSnapshot& other) const {
    if (messages == other.messages) return true;
    return messages && other.messages && *messages == *other.messages;
  }
};

// A ticket's thread: its messages, loaded when the page opens (and on
// retry), and the reply bar. Engine loop; create() it, since the work it
// starts holds it.
class FeedbackDetailController : public std::enable_shared_from_this<FeedbackDetailController> {
 public:
  static constexpr const char* kClosedCode = "FEEDBACK_CLOSED";

  struct Options {
    // Each must outlive the controller.
    StateContainer* state = nullptr;
    RootMessenger* messenger = nullptr;
    std::string uuid;
    std::string subject;
  };

  // Starts loading the thread.
  static std::shared_ptr<FeedbackDetailController> create(Options options);

  const Observable<FeedbackDetailSnapshot>& snapshot() const { return _page.snapshot(); }

  // The page is gone: nothing that arrives later changes it or shows a message.
  void detach() { _page.hide(); }

  void retry();
  void edit(std::string text);
  void send();

 private:
  friend struct FeedbackDetailControllerPeer;  // the tests' way in
  explicit FeedbackDetailController(Options options);

  // The steps the intents start.
  Task<void> _loadMessages();
  Task<void> _send();

  void _showSnack(const char* key);
  void _start(Task<void> task);
  void _publish();

  Options _o;
  PageState<FeedbackDetailSnapshot> _page;
};

}  // namespace talpex
