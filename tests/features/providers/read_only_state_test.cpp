// Every holder of screen state hands out a read-only view of it: a
// `const Observable<T>&`, never one the caller could set.
#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

#include "app/core/utils/platform_flags.h"
#include "app/features/announcement/state/announcement_provider.h"
#include "app/features/auth/state/auth_provider.h"
#include "app/features/providers/state_container.h"
#include "app/features/settings/state/locale_provider.h"
#include "app/features/subscription/state/subscription_provider.h"
#include "app/features/vpn/providers/vpn_notifier.h"

namespace read_only_state_test {

using namespace talpex;

namespace {

// A getter's result is a read-only view: a reference to a const Observable.
template <typename R>
constexpr bool readOnlyView() {
  using Viewed = std::remove_reference_t<R>;
  // Constness is asked of the type behind the reference, because std::is_const is false for any
  // reference type. A getter that returned by value would fail the first half, and one that
  // returned a plain `Observable<T>&` would fail the second.
  return std::is_lvalue_reference_v<R> && std::is_const_v<Viewed>;
}

}  // namespace

TEST(ReadOnlyState, EveryHolderHandsOutAConstObservable) {
  // std::declval gives a holder lvalue inside decltype, which is never evaluated, so no holder is
  // built and nothing is called. A getter that loses its const stops the build here rather than
  // failing at run time.
  static_assert(readOnlyView<decltype(std::declval<AuthNotifier&>().state())>());
  static_assert(readOnlyView<decltype(std::declval<LocaleNotifier&>().state())>());
  static_assert(readOnlyView<decltype(std::declval<LocaleNotifier&>().effective())>());
  static_assert(readOnlyView<decltype(std::declval<SubscriptionNotifier&>().state())>());
  static_assert(readOnlyView<decltype(std::declval<AnnouncementNotifier&>().state())>());
  static_assert(readOnlyView<decltype(std::declval<AnnouncementSeenNotifier&>().state())>());
  static_assert(readOnlyView<decltype(std::declval<VpnNotifier&>().observable())>());
  static_assert(readOnlyView<decltype(std::declval<StateContainer&>().effectiveLocale())>());
  static_assert(readOnlyView<decltype(LinuxTrayProbe::available())>());
  SUCCEED();
}

TEST(ReadOnlyState, TheTrayProbeChangesOnlyThroughItsSetter) {
  std::vector<bool> seen;
  // Only the new value of each change is recorded, so the list at the end shows both the number of
  // changes and their order.
  auto watch = LinuxTrayProbe::available().listen([&](bool, bool next) { seen.push_back(next); });
  // The probe's state is static and not owned by this test, so the last call leaves it at true for
  // whatever runs later in the process.
  LinuxTrayProbe::setAvailable(false);
  EXPECT_FALSE(LinuxTrayProbe::available().get());
  LinuxTrayProbe::setAvailable(true);
  EXPECT_TRUE(LinuxTrayProbe::available().get());
  EXPECT_EQ(seen, (std::vector<bool>{false, true}));
}

}  // namespace read_only_state_test
