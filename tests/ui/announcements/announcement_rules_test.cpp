// The announcements' free rules: the header button's state, the styles by
// type, and which actions are absolute and where a failed hand-off lands.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "app/ui/announcements/announcement_action.h"
#include "app/ui/announcements/announcement_header.h"
#include "app/ui/announcements/announcement_style.h"

namespace announcement_rules_test {

using namespace talpex;
using List = AnnouncementNotifier::State;
using Seen = AnnouncementSeenNotifier::State;

// The id alone is enough, as the header's state is worked out by comparing ids.
Announcement with(std::int64_t id) {
  Announcement a;
  a.id = id;
  return a;
}

TEST(AnnouncementHeader, ShowsForAListAndDotsWhatIsUnseen) {
  const auto failed = List::error(std::make_exception_ptr(std::runtime_error("x")));
  struct Case {
    const char* what;
    List list;
    Seen seen;
    announcement_header::HeaderState state;
  };
  // The expected state reads: button shown, dot shown, ids of the list. The ids are those of the
  // whole list, not just the unseen ones, so {1, 2} comes back even when 1 is seen. A seen id that
  // the list lacks, such as 9, changes nothing.
  const std::vector<Case> cases = {
      {"list loading", List::loading(), Seen::data({}), {}},
      {"list failed", failed, Seen::data({}), {}},
      {"empty list", List::data({}), Seen::data({}), {}},
      {"one unseen", List::data({with(1)}), Seen::data({}), {true, true, {1}}},
      {"two, one seen", List::data({with(1), with(2)}), Seen::data({1}), {true, true, {1, 2}}},
      {"all seen", List::data({with(1), with(2)}), Seen::data({1, 2, 9}), {true, false, {1, 2}}},
      {"seen set loading: no dot", List::data({with(1)}), Seen::loading(), {true, false, {1}}},
  };
  for (const auto& c : cases) EXPECT_EQ(announcement_header::state(c.list, c.seen), c.state) << c.what;
}

TEST(AnnouncementStyle, FourStylesByExactType) {
  using announcement_style::Icon;
  struct Case {
    const char* type;
    announcement_style::Style style;
  };
  // Also the fallback. The match is exact, so a capital letter or a trailing blank is enough to
  // turn a warning into this style.
  const announcement_style::Style info{Icon::info, 0xEFF6FF, 0x3B82F6, 0x1D4ED8};
  const std::vector<Case> cases = {
      {"warning", {Icon::warning, 0xFFF7ED, 0xF97316, 0xC2410C}},
      {"promotion", {Icon::promotion, 0xF0FDF4, 0x22C55E, 0x15803D}},
      {"maintenance", {Icon::maintenance, 0xFEF2F2, 0xEF4444, 0xB91C1C}},
      {"info", info},
      {"", info},
      {"Warning", info},
      {"warning ", info},
      {"news", info},
  };
  for (const auto& c : cases) EXPECT_EQ(announcement_style::of(c.type), c.style) << '"' << c.type << '"';
}

// The prefix is compared letter by letter, with both slashes. What fails here is not rejected: the
// dialogs treat it as a path of the site.
TEST(AnnouncementAction, OnlyLowerCaseHttpSchemesAreAbsolute) {
  EXPECT_TRUE(announcement_action::isAbsolute("https://x.test/a"));
  EXPECT_TRUE(announcement_action::isAbsolute("http://x.test"));
  EXPECT_FALSE(announcement_action::isAbsolute("HTTPS://x.test/a"));
  EXPECT_FALSE(announcement_action::isAbsolute("Https://x.test"));
  EXPECT_FALSE(announcement_action::isAbsolute("ftp://x.test"));
  EXPECT_FALSE(announcement_action::isAbsolute("https:/x.test"));
  EXPECT_FALSE(announcement_action::isAbsolute("/promo"));
  EXPECT_FALSE(announcement_action::isAbsolute(""));
}

// A failed hand-off opens a page of the site, never another host.
TEST(AnnouncementAction, TheDirectPathStaysOnTheSite) {
  struct Case {
    const char* url;
    const char* path;
  };
  const std::vector<Case> cases = {
      {"/promo", "/promo"},
      {"promo/spring", "/promo/spring"},
      {"HTTPS://x.test/a", "/HTTPS://x.test/a"},
      {"?ref=app", "?ref=app"},
      {"#top", "#top"},
      {"", ""},
      {".evil.test/x", "/.evil.test/x"},
      {"@evil.test", "/@evil.test"},
  };
  for (const auto& c : cases) EXPECT_EQ(announcement_action::directPath(c.url), c.path) << c.url;
}

}  // namespace announcement_rules_test
