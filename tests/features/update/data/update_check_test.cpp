// The version check over a scripted fetcher on the virtual clock: reading
// the answer, comparing versions, the time limit.
#include <gtest/gtest.h>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/spawn.h"
#include "app/features/update/data/update_service.h"
#include "testing/virtual_clock.h"

namespace update_check_test {

using namespace talpex;
using namespace std::chrono_literals;

namespace {

// Marks the body as JSON already parsed. The status is the HTTP one, separate from the code inside
// the envelope, so a case can spoil either alone.
ApiHttpResponse answer(Json body, int status = 200) {
  ApiHttpResponse r;
  r.status = status;
  r.data = std::move(body);
  r.dataIsJson = true;
  return r;
}

Json envelope(Json data) { return {{"code", 200}, {"message", "ok"}, {"data", std::move(data)}}; }

// Holds what the service borrows: the lambdas capture this and the options point at clock, so a
// Fixture must stay in place and outlive its services. clock is built on io, hence io is declared
// first.
struct Fixture {
  asio::io_context io;
  testkit::VirtualClock clock{io};
  std::vector<std::string> console;
  std::vector<std::string> platforms;
  std::shared_ptr<HttpCancelToken> token;
  std::optional<ApiHttpResponse> reply;  // none: never answers

  std::unique_ptr<UpdateService> service(bool withFetcher = true) {
    UpdateService::Options o;
    o.clock = &clock;
    o.localVersion = [] { return std::string("1.2.9"); };
    o.console = [this](const std::string& line) { console.push_back(line); };
    if (withFetcher) {
      // Notes the platform and token before deciding whether to answer, so a test can inspect both
      // even when no answer comes. reply is read at call time and may be set after the service is
      // made.
      o.versionFetcher = [this](std::string platform, std::shared_ptr<HttpCancelToken> t) -> Task<ApiHttpResponse> {
        platforms.push_back(platform);
        token = t;
        if (!reply) {
          // An hour of virtual time lies far beyond the check's 12 s limit, so the limit ends the
          // check first; no real time is spent.
          auto never = clock.sleepFor(std::chrono::hours(1));
          co_await std::move(never);
        }
        co_return *reply;
      };
    }
    o.folder = "/nonexistent";
    return std::make_unique<UpdateService>(io.get_executor(), std::move(o));
  }

  // Runs one check to its end by letting the virtual clock run until idle. The coroutine writes to
  // the local out by reference, so it has to finish before this returns.
  UpdateCheckResult check(UpdateService& s) {
    std::optional<UpdateCheckResult> out;
    spawn::start(io.get_executor(), spawn::invoke([&]() -> Task<void> {
      auto run = s.checkUpdate();
      out = co_await std::move(run);
    }));
    clock.runUntilIdle();
    EXPECT_TRUE(out);
    return *out;
  }
  // Gives the error in its text form, or an empty string when the result carries none; a status
  // other than failed is reported as a test failure as well.
  std::string failure(UpdateService& s) {
    const auto r = check(s);
    EXPECT_EQ(r.status, UpdateCheckStatus::failed);
    return r.error ? errors::describe(r.error) : "";
  }
};

}  // namespace

TEST(UpdateCheck, ComparesVersions) {
  struct Row {
    std::string remote, local;
    bool newer;
  };
  // Parts compare as numbers, not text, so 1.2.10 beats 1.2.9 because 10 > 9. A missing part
  // counts as 0, which makes 1.2 equal to 1.2.0, a build suffix such as +45 is ignored, and blanks
  // around the version are trimmed.
  const std::vector<Row> rows = {
      {"1.2.10", "1.2.9", true}, {"1.3", "1.2.9", true},     {"1.2", "1.2.0", false},
      {"2.0.0+45", "2.0.0", false}, {"1.0.0", "1.0.0", false}, {" 2.0.0 ", "1.9", true},
      {"1.2.9", "1.2.10", false},
  };
  for (const auto& r : rows) EXPECT_EQ(UpdateService::isNewerVersion(r.remote, r.local), r.newer) << r.remote;
  // Malformed versions throw instead of comparing as old or new: too many parts, a pre-release
  // suffix, an empty part, an empty string, a letter prefix and a negative number.
  for (const auto* bad : {"1.2.3.4", "1.2.3-beta", "1..2", "", "v1", "1.-2"}) {
    EXPECT_THROW(UpdateService::isNewerVersion(bad, "1.0.0"), FormatError) << bad;
  }
  try {
    UpdateService::isNewerVersion("1.2.3.4", "1.0.0");
  } catch (const FormatError& e) {
    EXPECT_EQ(e.message(), "Invalid semantic version: 1.2.3.4");
  }
}

TEST(UpdateCheck, ReadsTheVersionAnswer) {
  // One answer with something to normalise in nearly every field: text is trimmed, the digest is
  // put in lower case, and the fractional size 1234.9 is cut to 1234. Of the four downloadUrls
  // entries one remains, since the blank, the repeat and the number are dropped.
  const auto v = AppVersion::fromJson(Json{{"version", "2.1.0"},
                                           {"forceUpdate", true},
                                           {"downloadUrl", " https://a.example/x.run "},
                                           {"downloadUrls", Json::array({"https://b.example/x.run", " ",
                                                                         "https://b.example/x.run", 7})},
                                           {"sha256", " ABCDEF "},
                                           {"size", 1234.9},
                                           {"signature", " sig "},
                                           {"packages", Json{{"Linux", {{"url", "https://p.example/1"}}},
                                                             {"linux", {{"url", "https://p.example/2"}}},
                                                             {"mac", {{"url", ""}}},
                                                             {"odd", 5}}}});
  EXPECT_EQ(v.downloadUrl, "https://a.example/x.run");
  EXPECT_EQ(v.downloadUrls, std::vector<std::string>{"https://b.example/x.run"});
  EXPECT_EQ(v.sha256, "abcdef");
  EXPECT_EQ(v.size, 1234);
  EXPECT_EQ(v.signature, "sig");
  // Four entries come down to one: mac has an empty url, odd is not an object, and the capitalised
  // Linux does not survive beside linux, whose url is the one kept.
  ASSERT_EQ(v.packages.size(), 1u);
  EXPECT_EQ(v.packages.at("linux").url, "https://p.example/2");

  // An empty downloadUrls list falls back to the single downloadUrl, and a missing version reads
  // as 1.0.0.
  const auto fallback = AppVersion::fromJson(Json{{"downloadUrls", Json::array()}, {"downloadUrl", "https://a/x"}});
  EXPECT_EQ(fallback.version, "1.0.0");
  EXPECT_EQ(fallback.downloadUrls, std::vector<std::string>{"https://a/x"});
  EXPECT_TRUE(AppVersion::fromJson(Json::object()).downloadUrls.empty());
  EXPECT_EQ(AppVersion::fromJson(Json::object()).signature, "");

  // A wrong type in one of these fields rejects the whole answer with a TypeError, unlike a stray
  // entry in downloadUrls or packages, which is just skipped.
  for (const auto& bad : {Json{{"version", 2}}, Json{{"forceUpdate", "yes"}}, Json{{"sha256", 1}},
                          Json{{"signature", Json::array()}}, Json{{"packages", {{"linux", {{"url", 1}}}}}},
                          Json{{"packages", {{"linux", {{"size", "big"}}}}}}}) {
    EXPECT_THROW(AppVersion::fromJson(bad), TypeError) << bad.dump();
  }
}

TEST(UpdateCheck, OutcomesOfTheCheck) {
  struct Case {
    std::string name;
    ApiHttpResponse reply;
    UpdateCheckStatus status;
    std::string failure;  // the text form
  };
  // Has a download address but no version. Used alone it parses with the default 1.0.0, which is
  // older than the local 1.2.9, so that case ends as upToDate and not as a failure.
  const Json target = {{"downloadUrl", "https://a.example/x.run"}};
  // Lays the extra fields over a copy of target, so the cases stay independent of each other.
  auto with = [&](Json extra) {
    Json data = target;
    for (auto& [k, v] : extra.items()) data[k] = v;
    return data;
  };
  // Each failing case breaks one condition. An envelope needs HTTP status 200, code 200 and an
  // object as data; a version that is present must not be blank; and a package url alone does not
  // replace the download address. 1.2.9+7 equals the local 1.2.9 because the build suffix does not
  // count.
  const std::vector<Case> cases = {
      {"newer", answer(envelope(with({{"version", "1.3.0"}}))), UpdateCheckStatus::available, ""},
      {"same", answer(envelope(with({{"version", "1.2.9+7"}}))), UpdateCheckStatus::upToDate, ""},
      {"no version", answer(envelope(target)), UpdateCheckStatus::upToDate, ""},
      {"code 401", answer(Json{{"code", 401}, {"data", target}}), UpdateCheckStatus::failed,
       "FormatException: Invalid version response envelope"},
      {"status 203", answer(envelope(with({{"version", "1.3.0"}})), 203), UpdateCheckStatus::failed,
       "FormatException: Invalid version response envelope"},
      {"data list", answer(envelope(Json::array())), UpdateCheckStatus::failed,
       "FormatException: Invalid version response envelope"},
      {"blank version", answer(envelope(with({{"version", "  "}}))), UpdateCheckStatus::failed,
       "FormatException: Version response missing required fields"},
      {"no target", answer(envelope(Json{{"version", "1.3.0"}})), UpdateCheckStatus::failed,
       "FormatException: Version response missing required fields"},
      {"package only", answer(envelope(Json{{"version", "1.3.0"}, {"packages", {{"linux", {{"url", "https://p/1"}}}}}})),
       UpdateCheckStatus::failed, "FormatException: Version response missing required fields"},
      {"four parts", answer(envelope(with({{"version", "1.2.3.4"}}))), UpdateCheckStatus::failed,
       "FormatException: Invalid semantic version: 1.2.3.4"},
  };
  for (const auto& c : cases) {
    // A new Fixture per case starts with empty records, so the platforms check below also proves
    // that exactly one fetch was made.
    Fixture f;
    f.reply = c.reply;
    auto service = f.service();
    const auto result = f.check(*service);
    EXPECT_EQ(result.status, c.status) << c.name;
    if (c.status == UpdateCheckStatus::failed) {
      EXPECT_EQ(errors::describe(result.error), c.failure) << c.name;
      EXPECT_EQ(f.console.back(), "Check update failed: " + c.failure) << c.name;
    } else {
      // rfind with position 0 tests for a prefix; the remote version after it differs from case to
      // case.
      EXPECT_EQ(f.console.back().rfind("Platform: linux, Local: 1.2.9, Remote: ", 0), 0u) << c.name;
    }
    // data is present just when an update is available; an upToDate or failed result carries none.
    EXPECT_EQ(result.data.has_value(), c.status == UpdateCheckStatus::available) << c.name;
    EXPECT_EQ(f.platforms, std::vector<std::string>{"linux"});
  }
  EXPECT_EQ(update_check_result::statusText(UpdateCheckStatus::upToDate), "UpdateCheckStatus.upToDate");
  // Compares addresses: upToDate() hands out one shared object, not a new one per call.
  EXPECT_EQ(&UpdateCheckResult::upToDate(), &UpdateCheckResult::upToDate());
}

TEST(UpdateCheck, ASilentFetcherTimesOutAfterTwelveSecondsWithItsTokenCancelled) {
  Fixture f;
  auto service = f.service();
  std::optional<UpdateCheckResult> out;
  spawn::start(f.io.get_executor(), spawn::invoke([&]() -> Task<void> {
    auto run = service->checkUpdate();
    out = co_await std::move(run);
  }));
  // Stops 1 ms short of the limit to show the check is still open, then 11999 + 1 = 12000 ms
  // reaches it.
  f.clock.advance(11999ms);
  EXPECT_FALSE(out);
  f.clock.advance(1ms);
  f.clock.poll();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->status, UpdateCheckStatus::failed);
  EXPECT_EQ(errors::describe(out->error), "TimeoutException after 0:00:12.000000: Version check timed out");
  ASSERT_TRUE(f.token);
  // The scripted fetcher ignores its token and is still asleep here, so the check ended by its own
  // timer and the cancelled token is how the fetcher learns of it.
  EXPECT_TRUE(f.token->isCancelled());
}

TEST(UpdateCheck, WithoutAFetcherEveryCheckFailsWithoutARequest) {
  Fixture f;
  auto service = f.service(false);
  // The missing fetcher is reported inside a failed result, not thrown out of checkUpdate, so
  // callers have one path for failures.
  EXPECT_EQ(f.failure(*service), "Bad state: Version fetcher is not configured");
  EXPECT_TRUE(f.platforms.empty());
}

}  // namespace update_check_test
