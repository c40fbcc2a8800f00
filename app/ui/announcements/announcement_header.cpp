/*
 * Folds the announcement list and the seen ids into the header button's state in a single pass;
 * the default result, with everything off, stands for no button.
 */
#include "app/ui/announcements/announcement_header.h"

namespace talpex::announcement_header {

HeaderState state(const AnnouncementNotifier::State& list, const AnnouncementSeenNotifier::State& seen) {
  HeaderState out;
  const auto* shown = list.valueOrNull();
  if (shown == nullptr || shown->empty()) return out;
  out.visible = true;
  const auto* ids = seen.valueOrNull();
  for (const auto& a : *shown) {
    out.ids.push_back(a.id);
    if (ids != nullptr && !ids->contains(a.id)) out.unread = true;
  }
  return out;
}

}  // namespace talpex::announcement_header
