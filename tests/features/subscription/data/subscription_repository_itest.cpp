// The subscription read against the fake backend through a real ApiClient.
#include "testing/backend_itest_support.h"

#include <typeinfo>

#include "app/features/subscription/data/subscription_repository.h"

namespace subscription_repository_itest {

using namespace talpex;
using namespace talpex::apitest;

TEST(SubscriptionRepository, ReadsTheAnswerWithItsControlBlock) {
  Env env;
  auto client = env.client();
  testkit::runTask(client->saveToken("tok-s"));
  // usedTrafficBytes is sent as a number but kept as text, so 512 is expected back as "512".
  const Json data = {{"status", "ACTIVE"},
                     {"usedTrafficBytes", 512},
                     {"package", {{"type", "premium"}, {"isTrial", false}}},
                     {"control", {{"nodesVersion", 9}, {"jitterSeconds", 0}}}};
  env.fake->route("GET", "/subscription", answer(FakeBackend::envelope(200, "ok", data)));
  SubscriptionRepository repository(client);

  const auto out = await(env, repository.getSubscription());
  ASSERT_TRUE(out.value) << errors::describe(out.error);
  EXPECT_EQ(out.value->status, "ACTIVE");
  EXPECT_EQ(out.value->usedTrafficBytes, "512");
  EXPECT_EQ(out.value->package->type, "premium");
  // The control block is handed on as the JSON that was received, including the zero for
  // jitterSeconds, rather than being turned into typed fields.
  EXPECT_EQ(out.value->control, (Json{{"nodesVersion", 9}, {"jitterSeconds", 0}}));

  const auto requests = env.fake->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/subscription");
  // The read carries no body; the bearer token saved before the call is what identifies the user.
  EXPECT_EQ(requests[0].body, "");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-s");
}

TEST(SubscriptionRepository, AnAnswerThatIsNoSuccessWithDataFailsWithTheBackendsMessage) {
  struct Case {
    FakeBackend::Reply reply;
    std::string text;
  };
  // These replies are readable envelopes that report no usable data: a code other than 200, or a
  // 200 whose data is missing or null. The code 201.7 is accepted as a number but is not success,
  // so its message "later" is reported. An empty message is kept, leaving just the "Exception: "
  // prefix.
  const std::vector<Case> cases = {
      {FakeBackend::envelope(403, "Subscription suspended", Json::object()), "Exception: Subscription suspended"},
      {FakeBackend::envelope(200, "no plan"), "Exception: no plan"},
      {FakeBackend::raw(200, "application/json", R"({"code":200,"message":"","data":null})"), "Exception: "},
      {FakeBackend::raw(200, "application/json", R"({"code":201.7,"message":"later","data":{}})"), "Exception: later"},
  };
  for (const auto& c : cases) {
    Env env;
    auto client = env.client();
    env.fake->route("GET", "/subscription", answer(c.reply));
    SubscriptionRepository repository(client);
    const auto out = await(env, repository.getSubscription());
    ASSERT_FALSE(out.value) << c.text;
    const auto error = out.errorAs<Error>();
    EXPECT_EQ(typeid(error), typeid(Error));  // a plain error, not the request client's
    EXPECT_EQ(error.text(), c.text);
  }
}

TEST(SubscriptionRepository, BodiesThatAreNoEnvelopeOrDataThatIsNoObjectFailTheRead) {
  // Here the shape itself is wrong, so the result is a TypeError and not the backend's message.
  // The third reply has code 200 and data but lacks the message, which is enough to fail it. In
  // the fourth the data is a list, and in the fifth it is an object whose status is no text.
  const std::vector<FakeBackend::Reply> replies = {
      FakeBackend::raw(200, "application/json", "[1,2]"),
      FakeBackend::raw(200, "application/json", R"({"code":"200","message":"ok","data":{}})"),
      FakeBackend::raw(200, "application/json", R"({"code":200,"data":{}})"),
      FakeBackend::raw(200, "application/json", R"({"code":200,"message":"ok","data":[{}]})"),
      FakeBackend::raw(200, "application/json", R"({"code":200,"message":"ok","data":{"status":false}})"),
      FakeBackend::raw(200, "text/plain", "maintenance"),
  };
  for (const auto& reply : replies) {
    // Each reply gets its own backend and client, so no route is left over from the one before.
    Env env;
    auto client = env.client();
    env.fake->route("GET", "/subscription", answer(reply));
    SubscriptionRepository repository(client);
    const auto out = await(env, repository.getSubscription());
    ASSERT_FALSE(out.value) << reply.body;
    out.errorAs<TypeError>();
  }
}

TEST(SubscriptionRepository, RequestFailuresReachTheCallerUnchanged) {
  Env env;
  auto client = env.client();
  // Queued replies are used up in order: the first read gets the 403 and the second gets the 401.
  env.fake->queue("GET", "/subscription", FakeBackend::error(403, "FORBIDDEN", "not yours"),
                  FakeBackend::error(401, "DEVICE_REVOKED", "gone"));
  SubscriptionRepository repository(client);
  // Failures of the request keep the client's own error type and response, unlike the envelope
  // failures above, which become plain errors. Callers can therefore tell a refused request from
  // an answer without data.
  const auto forbidden = await(env, repository.getSubscription()).errorAs<ApiRequestError>();
  EXPECT_EQ(forbidden.kind(), HttpErrorKind::badResponse);
  EXPECT_EQ(forbidden.response()->status, 403);
  const auto revoked = await(env, repository.getSubscription()).errorAs<ApiRequestError>();
  EXPECT_EQ(revoked.response()->status, 401);
}

}  // namespace subscription_repository_itest
