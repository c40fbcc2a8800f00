#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/async_value.h"
#include "app/core/runtime/observable.h"
#include "app/features/announcement/data/announcement.h"
#include "app/features/announcement/data/announcement_service.h"
#include "app/features/settings/state/locale_provider.h"
#include "app/l10n/locale.h"

namespace talpex {

// The active announcements for the locale in effect. A build runs at creation
// and at every change of that locale, each under a new epoch; a result lands
// only while its epoch is current, so a list fetched for a language that is
// no longer in effect is never shown.
class AnnouncementNotifier : public std::enable_shared_from_this<AnnouncementNotifier> {
 public:
  using List = std::vector<Announcement>;
  using State = AsyncValue<List>;

  // Starts the first build; runs on `executor`'s loop, as do all calls.
  static std::shared_ptr<AnnouncementNotifier> create(std::shared_ptr<AnnouncementService> service,
                                                      std::shared_ptr<LocaleNotifier> locale, Executor executor);

  const Observable<State>& state() const { return _state; }

  // Loads the list again for the locale in effect. The result lands only when
  // no rebuild came in between and that locale is still in effect. A failure
  // of reading the dismissed ids reaches the caller (and, when it would have
  // landed, shows as the error form).
  Task<void> refresh();

 private:
  AnnouncementNotifier(std::shared_ptr<AnnouncementService> service, std::shared_ptr<LocaleNotifier> locale,
                       Executor executor);

  void _build(Locale locale);
  Task<List> _load(Locale locale);

  std::shared_ptr<AnnouncementService> _service;
  std::shared_ptr<LocaleNotifier> _locale;
  Executor _executor;
  Observable<State> _state{State::loading()};
  std::uint64_t _epoch = 0;
  ListenHandle _localeChanges;
};

// The ids of the announcements already shown, as stored by the service.
class AnnouncementSeenNotifier : public std::enable_shared_from_this<AnnouncementSeenNotifier> {
 public:
  using Ids = std::set<std::int64_t>;
  using State = AsyncValue<Ids>;

  // Starts reading the stored set.
  static std::shared_ptr<AnnouncementSeenNotifier> create(std::shared_ptr<AnnouncementService> service,
                                                          Executor executor);

  const Observable<State>& state() const { return _state; }

  // Nothing when every id is already seen (the preferences are not written).
  // Otherwise the state takes the union at once, then the set the service
  // kept; a failure of the store reaches the caller after the first step.
  Task<void> markSeen(Ids ids);

 private:
  AnnouncementSeenNotifier(std::shared_ptr<AnnouncementService> service, Executor executor);

  void _build();

  std::shared_ptr<AnnouncementService> _service;
  Executor _executor;
  Observable<State> _state{State::loading()};
};

}  // namespace talpex
