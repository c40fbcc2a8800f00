/*
 * Notes calls by name for tests to count, and can run a hook or throw a prepared failure on each.
 */
#include "testing/call_recorder.h"

#include <algorithm>

namespace talpex::testkit {

int CallRecorder::count(const std::string& name) const {
  return static_cast<int>(std::count(calls.begin(), calls.end(), name));
}

void CallRecorder::enter(const std::string& name) {
  // Recorded first, so a call that then throws is still counted.
  calls.push_back(name);
  if (onCall) onCall(name);
  // The entry stays in place, so the same name fails again next time; a null one lets the call
  // pass.
  if (auto it = failures.find(name); it != failures.end() && it->second) std::rethrow_exception(it->second);
}

}  // namespace talpex::testkit
