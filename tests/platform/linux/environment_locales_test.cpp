// The preferred languages as read from a session's environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/linux/environment_locales.h"
#include "testing/scoped_environment.h"

namespace environment_locales_test {

using namespace talpex;

namespace {

using Environment = std::map<std::string, std::string>;

// The lookup answers from the map alone, so the machine's own environment has no influence on a
// row. A name missing from the map becomes nullopt while one mapped to "" arrives as an empty
// string, which lets the table below cover unset and empty variables as separate cases.
std::vector<std::string> read(const Environment& env) {
  const EnvironmentLocales locales([env](const char* name) -> std::optional<std::string> {
    const auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
  return locales.preferredTags();
}

}  // namespace

TEST(EnvironmentLocales, ReadsLanguageEntriesThenTheFirstSetLocaleVariable) {
  struct Case {
    const char* what;
    Environment env;
    std::vector<std::string> tags;
  };
  // LANGUAGE can add several tags, the locale variables at most one between them: "zh_TW:zh:en"
  // with LANG "fr_FR.UTF-8" gives four, but LC_ALL, LC_MESSAGES and LANG set together give just
  // LC_ALL's.
  const std::vector<Case> cases = {
      {"nothing set", {}, {}},
      {"LANG alone, codeset cut", {{"LANG", "de_DE.UTF-8"}}, {"de_DE"}},
      {"codeset and modifier cut", {{"LANG", "de_DE.ISO-8859-15@euro"}}, {"de_DE"}},
      {"modifier alone cut", {{"LANG", "sr_RS@latin"}}, {"sr_RS"}},
      {"LANGUAGE entries first, in order",
       {{"LANGUAGE", "zh_TW:zh:en"}, {"LANG", "fr_FR.UTF-8"}},
       {"zh_TW", "zh", "en", "fr_FR"}},
      {"empty LANGUAGE entries skipped", {{"LANGUAGE", ":pt_BR::en:"}}, {"pt_BR", "en"}},
      {"LC_ALL before LC_MESSAGES and LANG",
       {{"LC_ALL", "ru_RU.UTF-8"}, {"LC_MESSAGES", "th_TH"}, {"LANG", "vi_VN"}},
       {"ru_RU"}},
      {"LC_MESSAGES before LANG", {{"LC_MESSAGES", "th_TH.UTF-8"}, {"LANG", "vi_VN"}}, {"th_TH"}},
      {"an empty variable counts as unset", {{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "es_ES"}}, {"es_ES"}},
      // The first set variable decides, so a portable LC_ALL hides LANG.
      {"C and POSIX name no language",
       {{"LANGUAGE", "C:POSIX:C.UTF-8:id"}, {"LC_ALL", "C.UTF-8"}, {"LANG", "en_US.UTF-8"}},
       {"id"}},
      {"POSIX LANG alone", {{"LANG", "POSIX"}}, {}},
  };
  for (const auto& c : cases) {
    // Whole lists are compared, so a wrong order or a repeated tag fails too.
    EXPECT_EQ(read(c.env), c.tags) << c.what;
  }
}

TEST(EnvironmentLocales, TheProcessReaderSeesTheProcessEnvironment) {
  // LC_ALL is set as well as LANGUAGE because it outranks LC_MESSAGES and LANG: whatever the host
  // has in those two, the third tag is de_AT.
  testkit::ScopedEnvironment environment;
  environment.set("LANGUAGE", "fr_CA:fr");
  environment.set("LC_ALL", "de_AT.UTF-8");
  EXPECT_EQ(EnvironmentLocales().preferredTags(), (std::vector<std::string>{"fr_CA", "fr", "de_AT"}));
}

TEST(EnvironmentLocales, ClockFormatsFollowLcAllThenLcTimeThenLang) {
  struct Case {
    const char* what;
    Environment env;
    std::string tag;
  };
  // One tag always comes back here, never an empty list: with nothing set it is "C". "C.UTF-8" in
  // LC_TIME also decides, as "C", rather than being passed over as preferredTags() does with
  // portable names.
  const std::vector<Case> cases = {
      {"nothing set", {}, "C"},
      {"LANG alone, codeset cut", {{"LANG", "de_DE.UTF-8"}}, "de_DE"},
      {"LC_TIME before LANG", {{"LC_TIME", "en_GB.UTF-8@euro"}, {"LANG", "en_US.UTF-8"}}, "en_GB"},
      {"LC_ALL before LC_TIME", {{"LC_ALL", "fr_FR"}, {"LC_TIME", "en_GB"}}, "fr_FR"},
      {"LC_MESSAGES plays no part", {{"LC_MESSAGES", "th_TH"}, {"LANG", "zh_CN.UTF-8"}}, "zh_CN"},
      {"an empty variable counts as unset", {{"LC_ALL", ""}, {"LC_TIME", ""}, {"LANG", "ru_RU"}}, "ru_RU"},
      {"the portable locale is kept", {{"LC_TIME", "C.UTF-8"}, {"LANG", "en_US"}}, "C"},
  };
  for (const auto& c : cases) {
    // Same lookup as in read(), repeated because that helper answers preferredTags() only.
    const EnvironmentLocales locales([env = c.env](const char* name) -> std::optional<std::string> {
      const auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    });
    EXPECT_EQ(locales.timeFormatTag(), c.tag) << c.what;
  }
}

}  // namespace environment_locales_test
