// NetPorts.initSecret and jwtExpiry.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <vector>

#include "app/core/runtime/base64.h"
#include "app/core/runtime/secure_random.h"
#include "app/core/utils/jwt_expiry.h"
#include "app/core/utils/net_ports.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"

namespace local_secrets_test {

using namespace talpex;
using testkit::runTask;

namespace {

// Hands out 0, 1, 2, ... modulo max, so the secret's digits are known.
class CountingRandom final : public RandomSource {
 public:
  // The post-increment returns the old count, so with a max of 16 the draws run 0 to 15 and then
  // start at 0 again: 32 draws spell 0123456789abcdef twice. The count lives as long as the object
  // and is not reset between calls. The max must not be zero, as the remainder would be undefined.
  std::uint64_t nextInt(std::uint64_t max) override { return _n++ % max; }
  double nextDouble() override { return 0; }

 private:
  std::uint64_t _n = 0;
};

TEST(NetPortsInitSecret, MakesAndStoresA32DigitSecretOnFirstStart) {
  testkit::TempDir tmp;
  auto prefs = Preferences::openFile(tmp / "preferences.json");
  CountingRandom random;
  // The secret is a static shared by the whole process. A known wrong value goes in first, so a
  // pass cannot come from what another test left there.
  NetPorts::localSecret = "stale";
  runTask(NetPorts::initSecret(prefs, random));
  EXPECT_EQ(NetPorts::localSecret, "0123456789abcdef0123456789abcdef");
  // The file is opened a second time, so the check reads what reached the disk and not what the
  // first store holds in memory.
  EXPECT_EQ(Preferences::openFile(tmp / "preferences.json")->getString("clash_api_secret"),
            NetPorts::localSecret);

  // With the secure source: lower-case hex, and a second start keeps it.
  auto fresh = Preferences::inMemory();
  runTask(NetPorts::initSecret(fresh, SecureRandom::instance()));
  const std::string made = NetPorts::localSecret;
  // regex_match has to cover the whole text, so a 33rd digit or an upper-case letter fails as
  // well.
  EXPECT_TRUE(std::regex_match(made, std::regex("[0-9a-f]{32}"))) << made;
  runTask(NetPorts::initSecret(fresh, SecureRandom::instance()));
  EXPECT_EQ(NetPorts::localSecret, made);
  EXPECT_EQ(fresh->getString("clash_api_secret"), made);
}

TEST(NetPortsInitSecret, KeepsAnExistingSecretAndReplacesAnEmptyOne) {
  auto prefs = Preferences::inMemory();
  prefs->put("clash_api_secret", "kept-as-it-is");
  CountingRandom random;
  runTask(NetPorts::initSecret(prefs, random));
  EXPECT_EQ(NetPorts::localSecret, "kept-as-it-is");

  prefs->put("clash_api_secret", "");
  // The same counter is used for both calls. The secret expected next starts at digit 0, so the
  // call that kept the stored value must have drawn nothing, or at least no number that is not a
  // multiple of 16.
  runTask(NetPorts::initSecret(prefs, random));
  EXPECT_EQ(NetPorts::localSecret, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(prefs->getString("clash_api_secret"), NetPorts::localSecret);
}

TEST(NetPortsInitSecret, AnyFailureLeavesTheSecretEmptyAndNeverThrows) {
  CountingRandom random;
  // A value of another kind under the key.
  auto prefs = Preferences::inMemory();
  // The secret is read as text, so a number under its key makes the start fail inside initSecret.
  // The number must still be there afterwards: a failure does not overwrite what it could not
  // read.
  prefs->put("clash_api_secret", 42);
  NetPorts::localSecret = "stale";
  EXPECT_NO_THROW(runTask(NetPorts::initSecret(prefs, random)));
  EXPECT_EQ(NetPorts::localSecret, "");
  EXPECT_EQ(prefs->getInt("clash_api_secret"), 42);

  // A store whose file can no longer be written.
  testkit::TempDir tmp;
  // The order matters: the store is opened while "sub" does not exist, and only then does a plain
  // file take that name. From there on the folder cannot be made, so storing the new secret fails.
  // The inner braces close the stream before initSecret runs.
  auto file = Preferences::openFile(tmp / "sub" / "preferences.json");
  { std::ofstream(tmp / "sub") << "a file where the folder was"; }
  NetPorts::localSecret = "stale";
  EXPECT_NO_THROW(runTask(NetPorts::initSecret(file, random)));
  EXPECT_EQ(NetPorts::localSecret, "");
}

// Joins the three dot-separated parts of a token around the given payload. The first and last part
// are fixed, and the cases that use "a" and "c" in their place show that the expiry does not
// depend on them.
std::string token(const std::string& payloadJson) {
  return "eyJhbGciOiJIUzI1NiJ9." + base64::encodeUrlNoPadding(payloadJson) + ".sig";
}

TEST(JwtExpiry, ReadsExpOrGivesNothing) {
  using std::chrono::seconds;
  // One row of the table: the name is printed when the row fails, and an empty expectSeconds means
  // that no expiry may be returned.
  struct Case {
    std::string name;
    std::string token;
    std::optional<std::int64_t> expectSeconds;
  };
  // Some rows by their numbers: {"exp":12} is 10 bytes, which encode to 14 characters and two
  // padding signs. "abcde" has 5 characters, and a remainder of 1 after groups of four cannot hold
  // a byte. 18446744073709551615 does not fit a signed 64-bit integer, while 9223372036854775807
  // does but overflows once seconds are turned into the finer ticks of the wall time.
  const std::vector<Case> cases = {
      {"integer exp", token(R"({"sub":"u1","exp":1766000000})"), 1766000000},
      {"exp 1.9 is truncated", token(R"({"exp":1.9})"), 1},
      {"negative real truncates toward zero", token(R"({"exp":-1.9})"), -1},
      {"exp 0", token(R"({"exp":0})"), 0},
      {"payload already padded", "a." + base64::encodeUrl(R"({"exp":12})") + ".c", 12},
      {"payload needing two padding characters", "a." + base64::encodeUrlNoPadding(R"({"exp":1})") + ".c", 1},
      {"two parts", "a." + base64::encodeUrlNoPadding(R"({"exp":1})"), std::nullopt},
      {"four parts", token(R"({"exp":1})") + ".extra", std::nullopt},
      {"one part", "abc", std::nullopt},
      {"exp as text", token(R"({"exp":"1766000000"})"), std::nullopt},
      {"exp as boolean", token(R"({"exp":true})"), std::nullopt},
      {"exp missing", token(R"({"iat":1})"), std::nullopt},
      {"exp null", token(R"({"exp":null})"), std::nullopt},
      {"payload an array", token(R"([1766000000])"), std::nullopt},
      {"payload not JSON", token("exp=1"), std::nullopt},
      {"payload not UTF-8", token(std::string("{\"exp\":1,\"n\":\"\xc3\x28\"}")), std::nullopt},
      {"bad base64", "a.!!!!.c", std::nullopt},
      {"base64 of impossible length", "a.abcde.c", std::nullopt},
      {"standard alphabet is not base64url", "a.+/+/.c", std::nullopt},
      {"empty payload", "a..c", std::nullopt},
      {"huge real exp", token(R"({"exp":1e300})"), std::nullopt},
      {"exp beyond the time range", token(R"({"exp":9223372036854775807})"), std::nullopt},
      {"exp beyond int64", token(R"({"exp":18446744073709551615})"), std::nullopt},
      {"exp far in the past", token(R"({"exp":-9223372036854775807})"), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = jwt_expiry::jwtExpiry(c.token);
    if (c.expectSeconds) {
      // The assertion ends the test here when there is no value, as the next line dereferences it.
      ASSERT_TRUE(got) << c.name;
      EXPECT_EQ(*got, WallTime(seconds(*c.expectSeconds))) << c.name;
    } else {
      EXPECT_FALSE(got) << c.name;
    }
  }
}

}  // namespace

}  // namespace local_secrets_test
