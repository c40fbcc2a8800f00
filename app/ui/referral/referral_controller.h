#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/observable.h"
#include "app/ui/frame/page_state.h"
#include "app/core/runtime/tick_timer.h"
#include "app/core/utils/debug_console.h"
#include "app/features/providers/state_container.h"
#include "app/features/referral/data/referral_info.h"
#include "app/features/referral/data/referral_record.h"
#include "app/l10n/ui_text.h"
#include "app/platform/clipboard.h"
#include "app/ui/referral/referral_view.h"

namespace talpex {

// One person referred, as the row shows them.
struct ReferralRow {
  std::string email;
  std::string date;
  std::optional<UiText> badge;
  ReferralStatusChip chip;

  bool operator==(const ReferralRow&) const = default;
};

// What the referral page shows.
struct ReferralSnapshot {
  enum class Phase { loading, error, disabled, shown };
  // Below the rows: nothing, the empty text, the load-more button, or its ring.
  enum class Footer { none, noRecords, loadMore, loadingMore };

  Phase phase = Phase::loading;
  UiText banner;
  std::string code;
  std::string link;
  std::int64_t successCount = 0;
  std::int64_t pendingCount = 0;
  std::int64_t totalRewardDays = 0;
  std::vector<ReferralRow> rows;
  Footer footer = Footer::none;
  bool codeCopied = false;
  bool linkCopied = false;

  bool operator==(const ReferralSnapshot&) const = default;
};

// The referral page's engine side: the programme, the records page by page
// (20 a page, one request at a time, more only on the button) and the two
// copy buttons. Engine loop; create() it, since the work it starts holds it.
class ReferralController : public std::enable_shared_from_this<ReferralController> {
 public:
  static constexpr auto kCopiedFor = std::chrono::seconds(2);

  struct Options {
    // Each must outlive the controller.
    StateContainer* state = nullptr;
    Clipboard* clipboard = nullptr;
    DebugConsole console;
  };

  // Starts loading the programme.
  static std::shared_ptr<ReferralController> create(Options options);

  const Observable<ReferralSnapshot>& snapshot() const { return _page.snapshot(); }

  // The page is gone: the copy timers end, and nothing that arrives later
  // changes it.
  void detach();

  void retry();
  void loadMore();
  void copyCode();
  void copyLink();

 private:
  explicit ReferralController(Options options);

  // The steps the intents start.
  Task<void> _load();
  Task<void> _loadMoreRecords();
  Task<void> _copy(bool code);

  void _start(Task<void> task);
  void _publish();

  Options _o;
  PageState<ReferralSnapshot> _page;
  std::optional<ReferralInfo> _info;
  bool _isLoading = true;
  bool _failed = false;
  std::vector<ReferralRecord> _records;
  std::int64_t _total = 0;
  std::int64_t _currentPage = 0;
  bool _isLoadingMore = false;
  // The last page request failed: with no page loaded the button asks for
  // page 1 again rather than reading as an empty list.
  bool _lastPageFailed = false;
  std::vector<std::unique_ptr<TickTimer>> _copyTimers;
};

}  // namespace talpex
