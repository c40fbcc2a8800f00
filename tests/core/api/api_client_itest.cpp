// The backend client end to end against the fake backend: headers, limits,
// repairs and their counts at the fake.
#include "testing/run_task.h"
#include "tests/core/api/api_itest_support.h"

using namespace talpex;
using namespace talpex::apitest;

namespace {

FakeBackend::Handler answer(FakeBackend::Reply reply) {
  return [reply](const FakeBackend::Request&, const FakeBackend::Params&) { return reply; };
}

}  // namespace

TEST(ApiClientHeaders, EveryRequestCarriesJsonIdentityAndBearerHeaders) {
  Env env;
  auto client = env.client();
  env.fake->route("GET", "/me", answer(FakeBackend::envelope(200, "ok", Json{{"email", "a@b.c"}})));
  testkit::runTask(client->saveToken("tok-1"));

  auto req = request("GET", "/me");
  req.query = {{"q", "a b&c"}, {"lang", "zh-Hant"}};
  auto out = finish(env, start(env, client->requestClient(), req));
  ASSERT_TRUE(out.response) << out.error->text();
  EXPECT_EQ(out.response->data["data"]["email"], "a@b.c");

  const auto got = env.fake->requests().at(0);
  EXPECT_EQ(got.target, "/me?q=a%20b%26c&lang=zh-Hant");
  EXPECT_EQ(got.header("Content-Type"), "application/json");
  EXPECT_EQ(got.header("Accept"), "application/json");
  EXPECT_EQ(got.header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(got.header("X-HWID"), "hw-test-1");
  EXPECT_EQ(got.header("X-App-Version"), "1.4.2");
  EXPECT_EQ(got.sni, "localhost");
  EXPECT_EQ(got.localAddress, "127.0.0.2") << "the request went over channel a";
}
