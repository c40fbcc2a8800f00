/*
 * Loads the referral details, then the records page by page, and turns both into the snapshot the
 * page shows. Work runs as coroutines started on the engine state's executor; each changes the
 * private state and calls _publish(), which derives phase and footer afresh. After a wait a task
 * checks _page.shown() before it touches the snapshot, so an answer that arrives after detach() is
 * discarded.
 */
#include "app/ui/referral/referral_controller.h"

#include <utility>

#include "app/core/runtime/awaited.h"
#include "app/core/runtime/errors.h"
#include "app/core/runtime/spawn.h"
#include "app/features/referral/data/referral_repository.h"

namespace talpex {

namespace referral_controller_internal {

UiText bannerOf(const ReferralInfo& info) {
  // The friend's reward is named only from 1 day up: 7 and 0 give "referralReward" with days 7,
  // while 7 and 3 give "referralRewardBoth" with 7 and 3.
  if (info.refereeRewardDays < 1) return UiText::of("referralReward", {{"days", info.rewardDays}});
  return UiText::of("referralRewardBoth",
                    {{"inviterDays", info.rewardDays}, {"friendDays", info.refereeRewardDays}});
}

ReferralRow rowOf(const ReferralRecord& record) {
  return ReferralRow{record.refereeEmail, referral_view::formatDate(record.createdAt),
                     referral_view::rewardBadge(record), referral_view::statusChip(record.status)};
}

}  // namespace referral_controller_internal

std::shared_ptr<ReferralController> ReferralController::create(Options options) {
  auto controller = std::shared_ptr<ReferralController>(new ReferralController(std::move(options)));
  // Started here and not in the constructor, because _load() calls shared_from_this(), which needs
  // a shared_ptr that already owns the object.
  controller->_start(controller->_load());
  return controller;
}

ReferralController::ReferralController(Options options) : _o(std::move(options)) { _publish(); }

void ReferralController::detach() {
  // Running tasks are not cancelled; they find the page hidden after their wait and return.
  _page.hide();
  for (auto& timer : _copyTimers) timer->cancel();
  _copyTimers.clear();
}

void ReferralController::retry() {
  // A reload clears _failed as it begins, so further calls do nothing until it fails again.
  if (_page.shown() && _failed) _start(_load());
}

void ReferralController::loadMore() {
  if (_page.shown() && _info && _info->enabled) _start(_loadMoreRecords());
}

void ReferralController::copyCode() {
  if (_page.shown() && _info) _start(_copy(true));
}

void ReferralController::copyLink() {
  if (_page.shown() && _info) _start(_copy(false));
}

Task<void> ReferralController::_load() {
  // Keeps the controller alive while the coroutine is suspended, even if the page lets go of it.
  auto self = shared_from_this();
  // The records are left as they are.
  _isLoading = true;
  _failed = false;
  _publish();
  ReferralRepository repository(_o.state->apiClient());
  auto get = awaited::outcome(repository.getReferralInfo());
  auto got = co_await std::move(get);
  std::optional<ReferralInfo>& info = got.value;
  if (!_page.shown()) co_return;
  _isLoading = false;
  if (!info) {
    _failed = true;
    _publish();
    co_return;
  }
  _info = std::move(info);
  _publish();
  if (_info->enabled) _start(_loadMoreRecords());
}

Task<void> ReferralController::_loadMoreRecords() {
  auto self = shared_from_this();
  // One request at a time: a second one would ask for the same page and append its rows twice.
  if (_isLoadingMore) co_return;
  _isLoadingMore = true;
  _publish();
  // _currentPage is the last page received, so 0 asks for page 1. It moves on only after success.
  const std::int64_t page = _currentPage + 1;
  ReferralRepository repository(_o.state->apiClient());
  auto get = awaited::outcome(repository.getReferralRecords(page));
  auto got = co_await std::move(get);
  std::optional<ReferralRecordsPage>& answer = got.value;
  if (!_page.shown()) co_return;
  _isLoadingMore = false;
  // A failed page is silent; the same page is asked for next time.
  _lastPageFailed = !answer;
  if (answer) {
    // _records and the snapshot's rows grow together; the footer compares the count of _records
    // with _total.
    _records.insert(_records.end(), answer->records.begin(), answer->records.end());
    for (const auto& record : answer->records) _page.s.rows.push_back(referral_controller_internal::rowOf(record));
    _total = answer->total;
    _currentPage = page;
  }
  _publish();
}

Task<void> ReferralController::_copy(bool code) {
  auto self = shared_from_this();
  if (_o.clipboard == nullptr) co_return;
  try {
    auto put = _o.clipboard->setText(code ? _info->referralCode : _info->referralLink);
    co_await std::move(put);
  } catch (...) {
    // A failed copy is only logged, and the flags stay unchanged, so no new confirmation appears.
    debug_console::say(_o.console, "referral: copy failed: " + errors::describe(std::current_exception()));
    co_return;
  }
  if (!_page.shown()) co_return;
  bool& flag = code ? _page.s.codeCopied : _page.s.linkCopied;
  flag = true;
  _publish();
  // Finished timers are dropped at the next copy; a callback that erased its own timer would
  // destroy it while it runs.
  std::erase_if(_copyTimers, [](const auto& timer) { return !timer->armed(); });
  // Each copy has its own timer: the earliest one still running clears the flag.
  auto timer = std::make_unique<TickTimer>(_o.state->clock(), _o.state->executor());
  // The callback holds a plain `this`, since a shared_ptr kept in a timer the controller owns
  // would form a cycle.
  timer->once(kCopiedFor, [this, code] {
    if (!_page.shown()) return;
    (code ? _page.s.codeCopied : _page.s.linkCopied) = false;
    _publish();
  });
  _copyTimers.push_back(std::move(timer));
}

void ReferralController::_start(Task<void> task) { spawn::start(_o.state->executor(), std::move(task)); }

void ReferralController::_publish() {
  using Phase = ReferralSnapshot::Phase;
  using Footer = ReferralSnapshot::Footer;
  // The order matters: a running load hides an earlier failure, and a failure hides details from
  // an earlier load.
  if (_isLoading) {
    _page.s.phase = Phase::loading;
  } else if (_failed) {
    _page.s.phase = Phase::error;
  } else if (!_info || !_info->enabled) {
    _page.s.phase = Phase::disabled;
  } else {
    _page.s.phase = Phase::shown;
  }
  if (_info) {
    _page.s.banner = referral_controller_internal::bannerOf(*_info);
    _page.s.code = _info->referralCode;
    _page.s.link = _info->referralLink;
    _page.s.successCount = _info->successCount;
    _page.s.pendingCount = _info->pendingCount;
    _page.s.totalRewardDays = _info->totalRewardDays;
  }
  if (_records.empty() && !_isLoadingMore) {
    // An empty list offers another try only if the first page failed; otherwise it reads as having
    // no records.
    _page.s.footer = _currentPage == 0 && _lastPageFailed ? Footer::loadMore : Footer::noRecords;
  } else if (static_cast<std::int64_t>(_records.size()) < _total) {
    // With 20 of 25 records held, more can be loaded; at 25 of 25 the footer disappears.
    _page.s.footer = _isLoadingMore ? Footer::loadingMore : Footer::loadMore;
  } else {
    _page.s.footer = Footer::none;
  }
  _page.publish();
}

}  // namespace talpex
