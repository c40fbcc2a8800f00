// Counting the entries of a site-filter text.
#include "app/ui/settings/site_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talpex::site_filter_test {

TEST(SiteFilter, EntryCount) {
  struct Case {
    std::string text;
    std::size_t count;
  };
  const std::vector<Case> cases = {
      {"", 0},
      {"\n\n\n", 0},
      {"a.com", 1},
      {"a.com\n\n#x\nb.com", 2},
      {"a.com\r\n\r\n#x\r\nb.com\r\n", 2},
      {"  a.com  \n\t# spaced comment\n   \n", 1},
      {"a.com\na.com\na.com", 3},  // duplicates count as written
      {"x#y\n#\n##\n", 1},         // only a leading "#" is a comment
      {"\u3000b.com\u3000\n\u00A0\n", 1},  // Unicode white space trims too
      {"203.0.113.7\n203.0.113.0/24\n.example.com", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(site_filter::entryCount(c.text), c.count) << '"' << c.text << '"';
}

}  // namespace talpex::site_filter_test
