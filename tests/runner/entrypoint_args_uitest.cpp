/*
 * Checks, from a table of argument vectors, that collectEntrypointArgs drops the program name,
 * keeps the remaining arguments in order and turns one that is not valid UTF-8 into an empty
 * string without shifting its neighbours.
 */
#include "runner/entrypoint_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talpex {
namespace entrypoint_args_uitest {
namespace {

TEST(EntrypointArgs, EveryArgumentAfterTheNameInOrderWithMalformedOnesEmptyInPlace) {
  struct Case {
    const char* name;
    std::vector<const char*> argv;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases{
      {"none", {"Talpex"}, {}},
      {"two in order", {"Talpex", "--b", "a"}, {"--b", "a"}},
      {"non-ASCII", {"Talpex", "\xe4\xb8\xad\xe6\x96\x87", "ÿ"}, {"\xe4\xb8\xad\xe6\x96\x87", "ÿ"}},
      {"a surrogate in place", {"Talpex", "x", "\xed\xa0\x80", "y"}, {"x", "", "y"}},
      {"overlong", {"Talpex", "\xc0\xaf"}, {""}},
      {"a stray byte", {"Talpex", "ab\xff"}, {""}},
      {"above U+10FFFF", {"Talpex", "\xf4\x90\x80\x80"}, {""}},
      {"empty stays empty", {"Talpex", ""}, {""}},
      {"Qt's own options are the library's", {"Talpex", "-platform", "offscreen"}, {"-platform", "offscreen"}},
  };
  for (const auto& c : cases) {
    // The copy gains the closing null that a real argv has, while the count passed leaves it out:
    // "two in order" passes 3 with four pointers and expects two strings.
    std::vector<const char*> argv = c.argv;
    argv.push_back(nullptr);
    EXPECT_EQ(entrypoint_args::collectEntrypointArgs(static_cast<int>(c.argv.size()), argv.data()), c.expected)
        << c.name;
  }
  // With a count of zero there is not even a name to skip, and a null argv must be accepted.
  EXPECT_TRUE(entrypoint_args::collectEntrypointArgs(0, nullptr).empty());
}

}  // namespace
}  // namespace entrypoint_args_uitest
}  // namespace talpex
