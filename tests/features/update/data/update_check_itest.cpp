// The version check against the fake backend through a real ApiClient.
#include "testing/backend_itest_support.h"

#include "app/features/update/data/update_service.h"

namespace update_check_itest {

using namespace talpex;
using namespace talpex::apitest;

namespace {

// Builds the service through its ApiClient factory, so the test covers the real request and
// envelope handling. The locale zh with region TW is what later appears as locale=zh-TW in the
// query. The options point at the clock and TLS context inside env and the console lambda writes
// to it, so env must outlive the service.
std::unique_ptr<UpdateService> serviceFor(Env& env, std::shared_ptr<ApiClient> client) {
  UpdateService::Options o;
  o.clock = &env.clock;
  o.tls = &env.tls;
  o.localVersion = [] { return std::string("1.4.2"); };
  o.console = [&env](const std::string& line) { env.console.push_back(line); };
  return UpdateService::forApiClient(std::move(client), Locale{"zh", "", "TW"}, std::move(o));
}

}  // namespace

TEST(UpdateCheckBackend, AsksForTheLinuxReleaseInTheLanguageAndOffersANewerOne) {
  Env env;
  auto client = env.client();
  env.fake->route("GET", "/version", [](const FakeBackend::Request&, const FakeBackend::Params&) {
    return FakeBackend::envelope(200, "ok", Json{{"version", "1.5.0"}, {"downloadUrl", "https://dl.example/u.run"}});
  });
  auto service = serviceFor(env, client);
  const auto out = await(env, service->checkUpdate());
  ASSERT_TRUE(out.value);
  EXPECT_EQ(out.value->status, UpdateCheckStatus::available) << errors::describe(out.value->error);
  EXPECT_EQ(out.value->data->version, "1.5.0");
  EXPECT_EQ(env.fake->requests().at(0).target, "/version?platform=linux&locale=zh-TW");
  EXPECT_TRUE(env.said("Platform: linux, Local: 1.4.2, Remote: 1.5.0"));
}

TEST(UpdateCheckBackend, ABackendThatNeverAnswersEndsAtTheCheckLimitWithTheRequestCancelled) {
  Env env;
  auto client = env.client();
  env.fake->route("GET", "/version",
                  [](const FakeBackend::Request&, const FakeBackend::Params&) { return FakeBackend::Reply{}.hold(); });
  auto service = serviceFor(env, client);
  std::optional<UpdateCheckResult> out;
  // Started as its own coroutine instead of awaited, so that the test can move the clock while the
  // check is pending. out stays empty until the check ends.
  spawn::start(env.ex, spawn::invoke([&]() -> Task<void> {
    auto run = service->checkUpdate(std::chrono::seconds(6));
    out = co_await std::move(run);
  }));
  // The request must have reached the backend before time moves; otherwise the limit could pass
  // with nothing sent and the test would prove less.
  ASSERT_TRUE(testkit::pumpUntil(env.io, [&] { return env.fake->requests().size() == 1; }));
  testkit::pumpUntilQuiet(env.io);
  // Jumps exactly to the limit passed in, which the error text then shows as 0:00:06.000000.
  env.clock.advance(std::chrono::seconds(6));
  ASSERT_TRUE(testkit::pumpUntil(env.io, [&] { return out.has_value(); }));
  EXPECT_EQ(out->status, UpdateCheckStatus::failed);
  EXPECT_EQ(errors::describe(out->error), "TimeoutException after 0:00:06.000000: Version check timed out");
  EXPECT_TRUE(env.said("Check update failed: TimeoutException"));
  // Let the cancelled request wind down before the loop goes away.
  client->resetConnections();
  testkit::pumpUntilQuiet(env.io);
}

}  // namespace update_check_itest
