/*
 * Pins down how an observable value announces its changes. Each test attaches listeners that
 * append short texts such as "a:1->2" to one list, sets the value, and compares the whole list, so
 * order, count and arguments are checked together. A value changes at once, but the rounds of
 * calls run one after another, even when a listener sets it again. A listener stays attached as
 * long as its handle, so the tests keep the handles in locals.
 */
#include "app/core/runtime/observable.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace talpex {
namespace observable_test {
namespace {

using Calls = std::vector<std::string>;

std::string pair(const std::string& who, int before, int after) {
  return who + ":" + std::to_string(before) + "->" + std::to_string(after);
}

TEST(ObservableTest, ListenersSeePreviousAndNextInTheOrderTheyWereAdded) {
  Observable<int> value(1);
  Calls calls;
  auto a = value.listen([&](int before, int after) { calls.push_back(pair("a", before, after)); });
  auto b = value.listen([&](int before, int after) { calls.push_back(pair("b", before, after)); });
  value.set(2);
  value.set(2);  // every set is announced; callers decide what counts as a change
  EXPECT_EQ(value.get(), 2);
  EXPECT_EQ(calls, (Calls{"a:1->2", "b:1->2", "a:2->2", "b:2->2"}));
}

TEST(ObservableTest, SetInsideAListenerTakesEffectAtOnceAndItsRoundFollows) {
  Observable<int> value(0);
  Calls calls;
  std::optional<int> seenInside;
  auto a = value.listen([&](int before, int after) {
    calls.push_back(pair("a", before, after));
    // Without this condition the second round, where after is 2, would set the value again and the
    // rounds would not end.
    if (after == 1) {
      value.set(2);
      seenInside = value.get();
    }
  });
  auto b = value.listen([&](int before, int after) { calls.push_back(pair("b", before, after)); });
  value.set(1);
  EXPECT_EQ(seenInside, 2);
  // b hears 0->1 before anyone hears 1->2, so each listener sees an unbroken chain of changes. The
  // price is that during the first round after can be older than get(): b is told 1 while the
  // value is already 2.
  EXPECT_EQ(calls, (Calls{"a:0->1", "b:0->1", "a:1->2", "b:1->2"}));
}

TEST(ObservableTest, HandlesUnlistenMidRoundAndAfterTheObservableIsGone) {
  auto value = std::make_unique<Observable<int>>(0);
  Calls calls;
  // Declared ahead of its listen call because a's callback captures it by reference. That callback
  // runs again on the second set, so resetting an already empty handle must do nothing.
  ListenHandle b;
  auto a = value->listen([&](int, int after) {
    calls.push_back("a" + std::to_string(after));
    b.reset();  // removed mid-round: not called later in it
  });
  b = value->listen([&](int, int after) { calls.push_back("b" + std::to_string(after)); });
  ListenHandle added;
  auto c = value->listen([&](int, int after) {
    calls.push_back("c" + std::to_string(after));
    if (!added.active()) added = value->listen([&](int, int n) { calls.push_back("d" + std::to_string(n)); });
  });
  value->set(1);
  value->set(2);
  // d was added during the first round and is not called in it, so its first entry is d2; b was
  // removed before its turn and has no entry at all.
  EXPECT_EQ(calls, (Calls{"a1", "c1", "a2", "c2", "d2"}));

  ListenHandle moved = std::move(a);
  EXPECT_FALSE(a.active());
  EXPECT_TRUE(moved.active());
  // Destroys the observable while moved and c still refer to it. A handle has to notice this by
  // itself, because nobody resets it.
  value.reset();
  EXPECT_FALSE(moved.active());
  moved.reset();  // the observable is gone: nothing to touch
  // Assigning over a live handle also lets go of its old listener, here one whose observable no
  // longer exists.
  c = ListenHandle();
}

// Whether a view of the observable offers set().
template <typename V>
concept Settable = requires(V& view) { view.set(1); };

TEST(ObservableTest, AConstViewWatchesButCannotSet) {
  // Settled at compile time: passing a const reference is enough to give someone the right to
  // watch without the right to change.
  static_assert(Settable<Observable<int>>);
  static_assert(!Settable<const Observable<int>>);
  Observable<int> holder(1);
  const Observable<int>& view = holder;
  Calls calls;
  auto watch = view.listen([&](int before, int after) { calls.push_back(pair("view", before, after)); });
  holder.set(2);
  EXPECT_EQ(view.get(), 2);
  // Ends the listening, so the set(3) below leaves no entry in the list.
  watch.reset();
  holder.set(3);
  EXPECT_EQ(calls, (Calls{"view:1->2"}));
}

}  // namespace
}  // namespace observable_test
}  // namespace talpex
