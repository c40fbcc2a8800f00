/*
 * Gathers digits into a run that the next other character, or the end of the text, closes.
 */
#include "testing/digit_runs.h"

namespace talpex::testkit::digit_runs {

std::vector<std::string> of(std::string_view text) {
  std::vector<std::string> out;
  std::string run;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      run.push_back(c);
    } else if (!run.empty()) {
      out.push_back(std::move(run));
      // A moved-from string has unspecified content.
      run.clear();
    }
  }
  if (!run.empty()) out.push_back(std::move(run));
  return out;
}

}  // namespace talpex::testkit::digit_runs
