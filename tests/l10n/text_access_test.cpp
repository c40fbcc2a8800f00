// Texts by key name, and the checks that keep broken table data out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/runtime/errors.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/text_table.h"

namespace text_access_test {

using namespace talpex;

namespace {
std::unique_ptr<AppLocalizations> en() { return app_localizations::lookupAppLocalizations({"en", "", ""}); }
using Values = std::vector<MessageValue>;
}  // namespace

// Positional arguments follow the order in which the key declares its parameters, while named ones
// are matched by name. Both ways must end at the text the typed getter gives.
TEST(TextAccess, ByKeyNameWithPositionalAndNamedArguments) {
  const auto t = en();
  EXPECT_EQ(t->text("about"), "About");
  // The key is the plain word "delete"; the getter carries an underscore because delete is
  // reserved in C++.
  EXPECT_EQ(t->text("delete"), "Remove");
  // A fixed text can be formatted too, provided the argument list is empty.
  EXPECT_EQ(t->format("about", Values{}), "About");
  EXPECT_EQ(t->format("daysCount", Values{std::int64_t{1}}), "1 day");
  EXPECT_EQ(t->format("referralRewardBoth", Values{std::int64_t{5}, std::int64_t{2}}),
            t->referralRewardBoth(5, 2));
  // Named arguments in any order.
  EXPECT_EQ(t->formatNamed("referralRewardBoth", {{"friendDays", std::int64_t{2}}, {"inviterDays", std::int64_t{5}}}),
            t->referralRewardBoth(5, 2));
  EXPECT_EQ(t->formatNamed("devicesUsage", {{"limit", "5"}, {"used", "2"}}), "Devices 2/5");
  // An integer handed to a text parameter is written in decimal.
  EXPECT_EQ(t->format("devicesUsage", Values{std::int64_t{2}, std::int64_t{5}}), "Devices 2/5");
  EXPECT_EQ(t->format("releaseDate", Values{"2026-01-02"}), "Release date: 2026-01-02");
}

// An unknown key is a RangeError; a known key called with arguments that do not fit it is a
// TypeError.
TEST(TextAccess, CallsThatDoNotFitTheKeyFail) {
  const auto t = en();
  EXPECT_THROW(t->text("appTitle"), RangeError);
  EXPECT_THROW(t->format("appTitle", Values{}), RangeError);
  // text() refuses a message key, so a raw placeholder cannot reach the screen.
  EXPECT_THROW(t->text("daysCount"), TypeError);
  EXPECT_THROW(t->format("daysCount", Values{}), TypeError);
  // The text "3" is not read as a number, because the plural form is chosen from an integer.
  EXPECT_THROW(t->format("daysCount", Values{"3"}), TypeError);
  EXPECT_THROW(t->format("about", Values{"x"}), TypeError);
  EXPECT_THROW(t->format("devicesUsage", Values{"2"}), TypeError);
  EXPECT_THROW(t->formatNamed("devicesUsage", {{"used", "2"}}), TypeError);
  // Names the key does not declare are refused and not ignored. In the line after it both
  // parameters are present, but "used" is given twice, which is refused as well.
  EXPECT_THROW(t->formatNamed("devicesUsage", {{"used", "2"}, {"limit", "5"}, {"total", "9"}}), TypeError);
  EXPECT_THROW(t->formatNamed("devicesUsage", {{"used", "2"}, {"used", "3"}, {"limit", "5"}}), TypeError);
}

TEST(TextAccess, BrokenTableDataIsRejectedWithTheKeyNamed) {
  // Serves as the fall-back for the broken tables. Their rows define one key at most, so without
  // it they could be rejected for the missing keys and not for the fault under test.
  const TextTable& en = text_table::forLanguage("en");
  struct Row {
    std::string json;
    std::string mentions;
  };
  // The checks reach inside the entries: an unclosed brace, a placeholder that is no parameter, a
  // plural without "other", a plural over a text parameter, and an unknown form name. A word such
  // as {word} needs an entry beside the text; here only "noun" is given, so {word} is reported.
  const std::vector<Row> rows = {
      {R"({"noSuchKey": "x"})", "noSuchKey"},
      {R"({"about": {"plural": "count", "other": "x"}})", "about"},
      {R"({"about": ""})", "about"},
      {R"({"codeSentTo": "Code sent to {adress}"})", "{adress}"},
      {R"({"codeSentTo": "Code sent to {address"})", "codeSentTo"},
      {R"({"daysCount": {"plural": "count", "one": "{count} day"}})", "other"},
      {R"({"daysCount": {"plural": "days", "other": "{count} days"}})", "daysCount"},
      {R"({"codeSentTo": {"plural": "address", "other": "{address}"}})", "integer"},
      {R"({"daysCount": {"plural": "count", "several": "x", "other": "y"}})", "several"},
      {R"({"deviceLimitExceededN": {"text": "{limit} {word}", "noun": {"plural": "limit", "other": "x"}}})", "{word}"},
      {R"(["about"])", "object"},
  };
  for (const Row& r : rows) {
    try {
      // The constructor does the checking, so broken data fails when the table is built and not
      // when a text is first read.
      TextTable t("xx", r.json, &en);
      ADD_FAILURE() << "accepted " << r.json;
    } catch (const FormatError& e) {
      EXPECT_NE(e.message().find(r.mentions), std::string::npos) << e.message();
    }
  }
  // A table without a fall-back must define every key.
  try {
    TextTable t("xx", R"({"about": "About"})", nullptr);
    ADD_FAILURE() << "accepted a partial table";
  } catch (const FormatError& e) {
    // This error is told apart by the word "missing", since many keys are absent and not one in
    // particular.
    EXPECT_NE(e.message().find("missing"), std::string::npos) << e.message();
  }
  EXPECT_THROW(text_table::forLanguage("pt"), StateError);
}

}  // namespace text_access_test
