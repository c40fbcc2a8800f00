#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/observable.h"
#include "app/ui/frame/page_state.h"
#include "app/core/runtime/tick_timer.h"
#include "app/features/auth/data/feedback_records.h"
#include "app/features/providers/state_container.h"
#include "app/l10n/ui_text.h"
#include "app/ui/feedback/feedback_view.h"
#include "app/ui/shell/root_navigator.h"

namespace talpex {

// One ticket of the history list as its card shows it.
struct FeedbackCard {
  std::string uuid;
  std::string subject;
  FeedbackPreview preview;
  FeedbackStatusChip chip;
  bool unread = false;
  std::string date;  // of the last change, else of the ticket's start

  bool operator==(const FeedbackCard&) const = default;
};

// What the feedback page shows: the new-feedback tab (0) and the history
// tab (1). The input is two-way: the page sends every edit, and when the
// controller clears it `inputRevision` grows and `content` is the text.
struct FeedbackSnapshot {
  // First match: the ring, the failure with its retry, the empty text, the list.
  enum class History { loading, error, empty, list };

  int tab = 0;
  std::string content;
  std::uint64_t inputRevision = 0;
  bool canSubmit = false;
  bool submitting = false;
  bool submitSuccess = false;
  std::optional<UiText> error;
  History history = History::loading;
  std::optional<UiText> historyError;
  std::vector<FeedbackCard> cards;

  bool operator==(const FeedbackSnapshot&) const = default;
};

// The feedback page's engine side: a new ticket (checked, sent, then the
// history shown) and the history of the user's tickets, loaded from the
// backend at the first visit of its tab and on each reload. Engine loop;
// create() it, since the work it starts holds it.
class FeedbackController : public std::enable_shared_from_this<FeedbackController> {
 public:
  static constexpr auto kSuccessPause = std::chrono::milliseconds(1500);
  static constexpr std::size_t kMinContentUnits = 5;
  static constexpr std::size_t kSubjectUnits = 20;
  static constexpr std::size_t kMaxContentUnits = 500;
  static constexpr const char* kCategory = "suggestion";

  struct Options {
    // Each must outlive the controller.
    StateContainer* state = nullptr;
    RootNavigator* navigator = nullptr;
  };

  static std::shared_ptr<FeedbackController> create(Options options);

  const Observable<FeedbackSnapshot>& snapshot() const { return _page.snapshot(); }

  // The page is gone: the pause ends, and nothing that arrives later changes it.
  void detach();

  void selectTab(int tab);
  // The input's text; more than 500 UTF-16 units are cut off.
  void edit(std::string text);
  void submit();
  // The pull-down and the retry button.
  void reload();
  // Opens the ticket's thread; the list is reloaded once that page has closed.
  void openDetail(const std::string& uuid);

 private:
  friend struct FeedbackControllerPeer;  // the tests' way in
  explicit FeedbackController(Options options);

  // The steps the intents start.
  Task<void> _submit();
  Task<void> _loadFeedbacks();
  Task<void> _openDetail(std::string uuid, std::string subject);

  void _afterSuccessPause();
  void _start(Task<void> task);
  std::shared_ptr<ApiClient> _api() const;
  void _publish();

  Options _o;
  PageState<FeedbackSnapshot> _page;
  std::string _category = kCategory;
  bool _loadingHistory = true;  // the list has not been loaded yet
  std::vector<FeedbackItem> _feedbacks;
  // Only the newest load's answer decides the list; an older one that ends
  // later is dropped.
  std::uint64_t _lastLoad = 0;
  std::unique_ptr<TickTimer> _pause;
};

}  // namespace talpex
