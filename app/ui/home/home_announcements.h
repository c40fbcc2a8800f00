#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "app/core/runtime/asio.h"
#include "app/features/announcement/data/announcement.h"
#include "app/features/announcement/state/announcement_provider.h"

namespace talpex {

// The home page's announcements: every record the page has drawn (a tap
// acts on what it showed), the list last held, and the automatic pop-up of
// one announcement not seen before, at most once per announcement and page.
// Engine loop; the page holds it and keeps itself alive while a task of it
// runs.
class HomeAnnouncements {
 public:
  using ShowDetail = std::function<Task<void>(Announcement)>;
  using ShowList = std::function<Task<void>(std::vector<Announcement>)>;

  // Each show completes when its dialog closes; empty: at once, marking
  // nothing seen.
  HomeAnnouncements(Executor executor, std::shared_ptr<AnnouncementSeenNotifier> seen, ShowDetail showDetail,
                    ShowList showList);

  // A new state of the list: its records are drawn; a loading or failed
  // state hands on the list held before.
  void take(const AnnouncementNotifier::State& state);
  // The list last held, if any.
  const std::optional<std::vector<Announcement>>& last() const { return _last; }

  // The header's button with the ids the view showed: one opens its detail,
  // more the list, of the records as drawn; none when none of them was.
  std::optional<Task<void>> open(const std::vector<std::int64_t>& ids) const;

  // Pops up the announcement to show of `list` once the seen ids are read,
  // unless a pop-up runs or `cardShown`; `stillShown` is asked after the
  // read. A failed read goes on to the caller.
  Task<void> autoPop(std::optional<std::vector<Announcement>> list, bool cardShown,
                     std::function<bool()> stillShown);
  const std::set<std::int64_t>& autoPopped() const { return _autoPopped; }

 private:
  Task<std::set<std::int64_t>> _seenIds();

  Executor _executor;
  std::shared_ptr<AnnouncementSeenNotifier> _seen;
  ShowDetail _showDetail;
  ShowList _showList;
  std::optional<std::vector<Announcement>> _last;
  std::map<std::int64_t, Announcement> _drawn;
  bool _popRunning = false;
  std::set<std::int64_t> _autoPopped;
};

}  // namespace talpex
