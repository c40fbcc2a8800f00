/*
 * Collects announcement records, opens those a view has drawn and pops up one unseen announcement
 * at a time. take() feeds both the list last held and a map by id, from which open() finds its
 * records. autoPop() works on the list passed to it and counts as running until its dialog's task
 * ends.
 */
#include "app/ui/home/home_announcements.h"

#include <utility>

#include "app/core/runtime/one_shot_waiter.h"
#include "app/features/announcement/data/announcement_model.h"

namespace talpex {

HomeAnnouncements::HomeAnnouncements(Executor executor, std::shared_ptr<AnnouncementSeenNotifier> seen,
                                     ShowDetail showDetail, ShowList showList)
    : _executor(std::move(executor)),
      _seen(std::move(seen)),
      _showDetail(std::move(showDetail)),
      _showList(std::move(showList)) {
  // Calling an empty std::function throws, so a task that ends at once stands in.
  if (!_showDetail) _showDetail = [](Announcement) -> Task<void> { co_return; };
  if (!_showList) _showList = [](std::vector<Announcement>) -> Task<void> { co_return; };
}

void HomeAnnouncements::take(const AnnouncementNotifier::State& state) {
  const auto* list = state.valueOrNull();
  if (list == nullptr) return;
  _last = *list;
  // A newer record replaces the one with its id; records gone from the list stay.
  for (const auto& a : *list) _drawn.insert_or_assign(a.id, a);
}

std::optional<Task<void>> HomeAnnouncements::open(const std::vector<std::int64_t>& ids) const {
  // The records as drawn, also when the list has changed since.
  std::vector<Announcement> shown;
  for (const auto id : ids) {
    if (const auto found = _drawn.find(id); found != _drawn.end()) shown.push_back(found->second);
  }
  if (shown.empty()) return std::nullopt;
  // The ids asked for decide, not the records found: of 7 and 9 with only 7 drawn, the list opens
  // with one record.
  if (ids.size() == 1) return _showDetail(std::move(shown.front()));
  return _showList(std::move(shown));
}

Task<void> HomeAnnouncements::autoPop(std::optional<std::vector<Announcement>> list, bool cardShown,
                                      std::function<bool()> stillShown) {
  if (!list || list->empty() || _popRunning || cardShown) co_return;
  // Set before the first wait, so a second call during the read returns above.
  _popRunning = true;
  // Cleared on every way out, a failure included (which goes on to the caller).
  struct Running {
    bool& flag;
    ~Running() { flag = false; }
  } running{_popRunning};
  auto seenRead = _seenIds();
  const auto seen = co_await std::move(seenRead);
  if (!stillShown()) co_return;
  const auto pick = announcement_model::pickAutoPopAnnouncement(*list, _autoPopped, seen);
  if (!pick) co_return;
  // Recorded after the `stillShown` test, so a page that has gone uses up no announcement.
  _autoPopped.insert(pick->id);
  auto detail = _showDetail(*pick);
  co_await std::move(detail);
}

Task<std::set<std::int64_t>> HomeAnnouncements::_seenIds() {
  // Tested again after each wake, since the state may be loading once more by the time this
  // resumes.
  while (_seen->state().get().isLoading()) {
    OneShotWaiter loaded;
    auto handle = _seen->state().listen([&loaded](const auto&, const auto& next) {
      if (!next.isLoading()) loaded.wake();
    });
    co_await loaded.wait(_executor, asio::use_awaitable);
  }
  const auto& state = _seen->state().get();
  if (state.hasError()) std::rethrow_exception(state.failure());
  co_return state.value();
}

}  // namespace talpex
