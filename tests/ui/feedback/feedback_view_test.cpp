// The feedback screens' free routines as tables: the status chips, the
// card's preview line, the backend's dates (never moved to local time, here
// under a zone far from UTC) and the bubbles' widest width.
#include "app/ui/feedback/feedback_view.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "testing/scoped_environment.h"

namespace feedback_view_test {

using namespace talpex;

// The lookup is exact and case-sensitive, so "Pending" is as unknown as "escalated". An unknown
// status gets the same grey as "closed"; only the label tells them apart, a text key for the known
// one and the raw status, taken verbatim, for the other.
TEST(FeedbackViewTest, EachStatusHasItsTextAndColourAndAnyOtherStandsAsItselfInGrey) {
  struct Case {
    std::string status;
    UiText label;
    std::uint32_t colour;
  };
  const std::vector<Case> cases{
      {"pending", UiText::of("feedbackStatusPending"), 0xFFF59E0B},
      {"read", UiText::of("feedbackStatusRead"), 0xFF3B82F6},
      {"replied", UiText::of("feedbackStatusReplied"), 0xFF10B981},
      {"closed", UiText::of("feedbackStatusClosed"), 0xFF94A3B8},
      {"escalated", UiText::verbatim("escalated"), 0xFF94A3B8},
      {"Pending", UiText::verbatim("Pending"), 0xFF94A3B8},
      {"", UiText::verbatim(""), 0xFF94A3B8},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(feedback_view::statusChip(c.status), (FeedbackStatusChip{c.label, c.colour})) << c.status;
  }
}

TEST(FeedbackViewTest, ThePreviewNamesTheLastMessagesSenderElseFallsBackToReplyThenContent) {
  // The content is the same in every item, so "the ticket" in a result shows that both the last
  // message and the reply were passed over.
  auto item = [](std::optional<FeedbackMessage> last, std::optional<std::string> reply) {
    FeedbackItem i;
    i.content = "the ticket";
    i.adminReply = std::move(reply);
    i.lastMessage = std::move(last);
    return i;
  };
  struct Case {
    const char* name;
    FeedbackItem item;
    FeedbackPreview expected;
  };
  // What counts for the last message is that it is there, not that it has text: an empty one still
  // beats the reply "answer". The reply is treated the other way, an empty one counting as none.
  // Without a last message the sender's key is empty.
  const std::vector<Case> cases{
      {"user's last", item(FeedbackMessage{"user", "mine", {}}, "answer"), {"feedbackYou", "mine"}},
      {"support's last", item(FeedbackMessage{"admin", "theirs", {}}, {}), {"feedbackSupport", "theirs"}},
      {"any other sender is support", item(FeedbackMessage{"", "who", {}}, {}), {"feedbackSupport", "who"}},
      {"an empty last message keeps its sender", item(FeedbackMessage{"user", "", {}}, "answer"), {"feedbackYou", ""}},
      {"no last message, a reply", item({}, "answer"), {"", "answer"}},
      {"no last message, an empty reply", item({}, ""), {"", "the ticket"}},
      {"no last message, no reply", item({}, {}), {"", "the ticket"}},
  };
  for (const auto& c : cases) EXPECT_EQ(feedback_view::preview(c.item), c.expected) << c.name;
}

// New York is four or five hours behind UTC, so a conversion to local time would change the shown
// hour, which a machine running in UTC would hide.
class FeedbackViewDateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The variable has to be set before tzset, which reads TZ from the environment at the moment
    // of the call.
    env.emplace().set("TZ", "America/New_York");
    ::tzset();
  }
  void TearDown() override {
    // The scope ends first, so that tzset reads the environment as it stands without it.
    env.reset();
    ::tzset();
  }
  std::optional<testkit::ScopedEnvironment> env;
};

TEST_F(FeedbackViewDateTest, ZonedTimesShowInUtcAndZonelessOnesAsWritten) {
  struct Case {
    const char* text;
    const char* shown;
  };
  // An offset is taken off to reach UTC: 23:30 at +05:30 becomes 18:00, and 01:06 at -04:00
  // becomes 05:06. Seconds are cut, not rounded, so 05:06:59.999 stays 05:06, and a date alone
  // shows midnight. In New York 01:30 on 2024-11-03 comes twice; it too must stay as written.
  const std::vector<Case> cases{
      {"2024-03-04T05:06:07Z", "2024-03-04 05:06"},
      {"2024-03-04T05:06:59.999Z", "2024-03-04 05:06"},
      {"2024-03-04T01:06:00-04:00", "2024-03-04 05:06"},
      {"2024-03-04T23:30:00+05:30", "2024-03-04 18:00"},
      {"2024-03-04T05:06:07", "2024-03-04 05:06"},
      {"2024-07-01 00:00", "2024-07-01 00:00"},
      {"2024-12-31T23:59:00Z", "2024-12-31 23:59"},
      {"1999-01-02", "1999-01-02 00:00"},
      // No such hour in New York: as written all the same, not an hour on.
      {"2024-03-10T02:30", "2024-03-10 02:30"},
      {"2024-11-03T01:30:00", "2024-11-03 01:30"},
  };
  for (const auto& c : cases) {
    const auto date = iso_date_time::parse(c.text);
    ASSERT_TRUE(date) << c.text;
    EXPECT_EQ(feedback_view::formatDate(date), c.shown) << c.text;
  }
  // A missing date gives an empty text, not a placeholder.
  EXPECT_EQ(feedback_view::formatDate(std::nullopt), "");
}

// For example 350 * 0.62 = 217. The comparison allows a few units in the last place, as 0.62 has
// no exact binary form.
TEST(FeedbackViewTest, BubblesTakeAtMostSixtyTwoPercentOfTheWindow) {
  EXPECT_DOUBLE_EQ(feedback_view::bubbleMaxWidth(350), 217);
  EXPECT_DOUBLE_EQ(feedback_view::bubbleMaxWidth(1000), 620);
  EXPECT_DOUBLE_EQ(feedback_view::bubbleMaxWidth(0), 0);
}

}  // namespace feedback_view_test
