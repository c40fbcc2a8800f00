/*
 * Holds two observable states: the announcement list, rebuilt when the locale changes, and the set
 * of seen ids. Loads are wrapped in awaited::outcome, so that a failure can be put into the state
 * as a value instead of ending the coroutine. Loads can overlap with other changes, so each checks
 * after its await that its result is still wanted before it sets the state.
 */
#include "app/features/announcement/state/announcement_provider.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "app/core/runtime/awaited.h"
#include "app/core/runtime/spawn.h"

namespace talpex {

std::shared_ptr<AnnouncementNotifier> AnnouncementNotifier::create(std::shared_ptr<AnnouncementService> service,
                                                                   std::shared_ptr<LocaleNotifier> locale,
                                                                   Executor executor) {
  std::shared_ptr<AnnouncementNotifier> self(
      new AnnouncementNotifier(std::move(service), std::move(locale), std::move(executor)));
  // The listener holds the notifier weakly: the notifier owns the listener.
  self->_localeChanges = self->_locale->effective().listen(
      [weak = std::weak_ptr<AnnouncementNotifier>(self)](const Locale&, const Locale& next) {
        if (auto notifier = weak.lock()) notifier->_build(next);
      });
  // Run from here and not from the constructor, because _build calls shared_from_this, which works
  // only once a shared_ptr owns the object.
  self->_build(self->_locale->effective().get());
  return self;
}

AnnouncementNotifier::AnnouncementNotifier(std::shared_ptr<AnnouncementService> service,
                                           std::shared_ptr<LocaleNotifier> locale, Executor executor)
    : _service(std::move(service)), _locale(std::move(locale)), _executor(std::move(executor)) {}

void AnnouncementNotifier::_build(Locale locale) {
  // Raising the epoch makes the loads already running stale: if builds 1 and 2 overlap, only the
  // one carrying 2 still matches, whichever finishes first.
  const std::uint64_t epoch = ++_epoch;
  _state.set(State::loading());
  spawn::start(_executor, spawn::invoke([self = shared_from_this(), epoch, locale = std::move(locale)]() -> Task<void> {
                 auto load = awaited::outcome(self->_load(locale));
                 auto list = co_await std::move(load);
                 if (self->_epoch != epoch) co_return;
                 self->_state.set(State::of(std::move(list)));
               }));
}

Task<void> AnnouncementNotifier::refresh() {
  // Keeps the notifier alive while the coroutine is suspended, even if the caller drops its own
  // pointer.
  const auto self = shared_from_this();
  const Locale locale = _locale->effective().get();
  // Read without being raised, so a build already in flight stays valid and its result may land as
  // well as this one.
  const std::uint64_t epoch = _epoch;
  _state.set(State::loading());
  auto load = awaited::outcome(_load(locale));
  auto list = co_await std::move(load);
  // Copied before the outcome is moved into the state, since the rethrow below still needs it.
  const std::exception_ptr failure = list.failure;
  const bool lands = _epoch == epoch && _locale->effective().get() == locale;
  if (lands) _state.set(State::of(std::move(list)));
  if (failure) std::rethrow_exception(failure);
}

Task<AnnouncementNotifier::List> AnnouncementNotifier::_load(Locale locale) {
  auto active = _service->getActiveAnnouncements(std::move(locale));
  co_return co_await std::move(active);
}

std::shared_ptr<AnnouncementSeenNotifier> AnnouncementSeenNotifier::create(std::shared_ptr<AnnouncementService> service,
                                                                           Executor executor) {
  std::shared_ptr<AnnouncementSeenNotifier> self(new AnnouncementSeenNotifier(std::move(service), std::move(executor)));
  self->_build();
  return self;
}

AnnouncementSeenNotifier::AnnouncementSeenNotifier(std::shared_ptr<AnnouncementService> service, Executor executor)
    : _service(std::move(service)), _executor(std::move(executor)) {}

void AnnouncementSeenNotifier::_build() {
  spawn::start(_executor, spawn::invoke([self = shared_from_this()]() -> Task<void> {
                 auto read = awaited::outcome(self->_service->getSeenIds());
                 auto ids = co_await std::move(read);
                 // A markSeen that came first sets the state from the store itself.
                 if (!self->_state.get().isLoading()) co_return;
                 self->_state.set(State::of(std::move(ids)));
               }));
}

Task<void> AnnouncementSeenNotifier::markSeen(Ids ids) {
  const auto self = shared_from_this();
  // While the stored set is loading or has failed to load, the union starts empty. The service
  // merges with the stored ids itself, so the state set after the write has them again.
  Ids current = _state.get().hasData() ? _state.get().value() : Ids{};
  // std::includes needs sorted ranges, which std::set provides. An empty `ids` counts as included
  // and returns here.
  if (std::includes(current.begin(), current.end(), ids.begin(), ids.end())) co_return;
  current.insert(ids.begin(), ids.end());
  // Set before the await, so listeners need not wait for the write; if the write fails, this state
  // stays.
  _state.set(State::data(std::move(current)));
  auto store = _service->markSeen(std::move(ids));
  Ids kept = co_await std::move(store);
  // Can be smaller than the union shown before, as the service keeps at most 100 ids.
  _state.set(State::data(std::move(kept)));
}

}  // namespace talpex
