// The sign-in form's free routines: the address check and the device limit
// of a refused sign-in, as tables.
#include "app/ui/login/login_form.h"

#include <gtest/gtest.h>

#include <string>

namespace talpex {
namespace login_form_test {
namespace {

TEST(LoginForm, TheAddressCheckIsAnchoredAtTheStartOnly) {
  struct Case {
    std::string email;
    bool matches;
  };
  const Case cases[] = {
      {"ann@example.com", true},
      {"a.b_c%d+e-f@mail.example.co", true},
      {"ANN@EXAMPLE.COM", true},
      // Words after a valid address pass: nothing anchors the end.
      {"ann@example.com and more", true},
      {"ann@example.com,bob", true},
      // The part after the at sign needs a dot followed by two letters.
      {"ann@example", false},
      {"ann@example.c", false},
      {"ann@example.1", false},
      {"ann@example.c1", false},
      {"ann@example.c0m", false},
      {"ann@mail.c.uk", true},  // the last dot is the one that counts
      {"ann@localhost.", false},
      {"ann@-.-", false},
      // Anchored at the start: nothing may come before the address.
      {" ann@example.com", false},
      {"<ann@example.com>", false},
      {"@example.com", false},
      {"ann example@x.com", false},
      {"ann@exa mple.com", false},
      // Case-sensitive classes: no letters outside A-Z and a-z.
      {"änn@example.com", false},
      {"ann@example.çom", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.email);
    EXPECT_EQ(login_form::emailPatternMatches(c.email), c.matches);
  }
}

TEST(LoginForm, AnOverlongPasteIsRefusedWithoutRecursingThroughIt) {
  const std::string atLimit = std::string(login_form::kMaxEmailBytes - 5, 'a') + "@b.cd";
  ASSERT_EQ(atLimit.size(), login_form::kMaxEmailBytes);
  EXPECT_TRUE(login_form::emailPatternMatches(atLimit));
  EXPECT_FALSE(login_form::emailPatternMatches(atLimit + "e"));
  // The standard matcher overflows the stack on a text this long.
  EXPECT_FALSE(login_form::emailPatternMatches(std::string(200000, 'a') + "@b.cd"));
}

TEST(LoginForm, TheDeviceLimitIsAnIntegerOrATruncatedNumber) {
  struct Case {
    const char* name;
    Json body;
    std::optional<std::int64_t> limit;
  };
  const Case cases[] = {
      {"integer", Json::parse(R"({"data": {"deviceLimit": 3}})"), 3},
      {"fraction cut", Json::parse(R"({"data": {"deviceLimit": 2.9}})"), 2},
      {"negative fraction cut toward zero", Json::parse(R"({"data": {"deviceLimit": -1.5}})"), -1},
      {"zero", Json::parse(R"({"data": {"deviceLimit": 0}})"), 0},
      {"negative", Json::parse(R"({"data": {"deviceLimit": -1}})"), -1},
      {"text", Json::parse(R"({"data": {"deviceLimit": "3"}})"), std::nullopt},
      {"null", Json::parse(R"({"data": {"deviceLimit": null}})"), std::nullopt},
      {"boolean", Json::parse(R"({"data": {"deviceLimit": true}})"), std::nullopt},
      {"absent", Json::parse(R"({"data": {}})"), std::nullopt},
      {"no data", Json::parse(R"({"errorCode": "DEVICE_LIMIT_EXCEEDED"})"), std::nullopt},
      {"data not an object", Json::parse(R"({"data": [3]})"), std::nullopt},
      {"body not an object", Json::parse(R"([{"data": {"deviceLimit": 3}}])"), std::nullopt},
      {"beyond 64 bits", Json::parse(R"({"data": {"deviceLimit": 18446744073709551615}})"), std::nullopt},
      {"huge fraction", Json::parse(R"({"data": {"deviceLimit": 1e300}})"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(login_form::deviceLimitOf(c.body), c.limit);
  }
}

}  // namespace
}  // namespace login_form_test
}  // namespace talpex
