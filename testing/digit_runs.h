#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace talpex::testkit::digit_runs {

// The runs of ASCII digits in a text, in order ("203.0.113.0/24" gives 203,
// 0, 113, 0, 24), so that a number is found whole and not inside a longer one.
std::vector<std::string> of(std::string_view text);

}  // namespace talpex::testkit::digit_runs
