/*
 * Answers display queries from the `displays` list, which the test may change between calls.
 */
#include "testing/fake_display_info.h"

#include "app/core/runtime/errors.h"

namespace talpex::testkit {

Task<Display> FakeDisplayInfo::primaryDisplay() {
  enter("primaryDisplay");
  // front() on an empty vector is undefined, so the empty case must throw first.
  if (displays.empty()) throw StateError("no display");
  co_return displays.front();
}

Task<std::vector<Display>> FakeDisplayInfo::allDisplays() {
  enter("allDisplays");
  co_return displays;
}

}  // namespace talpex::testkit
