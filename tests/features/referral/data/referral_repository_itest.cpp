// The referral reads against the fake backend through a real ApiClient.
#include "testing/backend_itest_support.h"

#include "app/features/referral/data/referral_repository.h"

namespace referral_repository_itest {

using namespace talpex;
using namespace talpex::apitest;

TEST(ReferralRepository, ReadsInfoAndAPageWithTheBearerToken) {
  Env env;
  auto client = env.client();
  // The token has to be saved before the first read, since the Authorization header checked below
  // is built from it.
  testkit::runTask(client->saveToken("tok-r"));
  env.fake->route("GET", "/referral/me",
                  answer(FakeBackend::envelope(200, "ok", Json{{"referralCode", "AB12"}, {"successCount", 2.9}})));
  env.fake->route("GET", "/referral/records",
                  answer(FakeBackend::envelope(200, "ok", Json{{"total", 21}, {"page", 2}, {"records", Json::array()}})));
  ReferralRepository repository(client);

  const auto info = await(env, repository.getReferralInfo());
  ASSERT_TRUE(info.value);
  EXPECT_EQ(info.value->referralCode, "AB12");
  EXPECT_EQ(info.value->successCount, 2);
  // Only the page number is passed; the limit of 20 in the expected target is supplied by the
  // repository.
  const auto page = await(env, repository.getReferralRecords(2));
  ASSERT_TRUE(page.value);
  EXPECT_EQ(page.value->total, 21);

  const auto requests = env.fake->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/referral/me");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-r");
  // The requests are compared in the order they were made, so index 0 is the info read and index 1
  // the page read.
  EXPECT_EQ(requests[1].target, "/referral/records?page=2&limit=20");
}

TEST(ReferralRepository, AnswersThatAreNoSuccessFailAsBadResponsesCarryingThem) {
  struct Case {
    FakeBackend::Reply reply;
    std::string message;
  };
  // Success needs a numeric code of 200 together with data. Each reply misses one of these:
  // `{"code":200}` has no data, the code "200" is text, and `[1,2]` is no envelope at all. The
  // message comes from the body if it holds one as text, otherwise the fixed fallback is used.
  const std::vector<Case> cases = {
      {FakeBackend::raw(200, "application/json", R"({"code":200})"), "Failed to load referral info"},
      {FakeBackend::envelope(200, "no programme"), "no programme"},
      {FakeBackend::envelope(403, "Referral is not open for trial users", Json::object()),
       "Referral is not open for trial users"},
      {FakeBackend::raw(200, "application/json", R"({"code":"200","data":{}})"), "Failed to load referral info"},
      {FakeBackend::raw(200, "application/json", R"([1,2])"), "Failed to load referral info"},
      // An empty message is the backend's message; one that is no text is none.
      {FakeBackend::raw(200, "application/json", R"({"code":403,"message":""})"), ""},
      {FakeBackend::raw(200, "application/json", R"({"code":403,"message":7})"), "Failed to load referral info"},
  };
  for (const auto& c : cases) {
    // A fresh backend and client for each case keep one case's route from answering the next.
    Env env;
    auto client = env.client();
    env.fake->route("GET", "/referral/me", answer(c.reply));
    ReferralRepository repository(client);
    const auto out = await(env, repository.getReferralInfo());
    ASSERT_FALSE(out.value) << c.message;
    const auto error = out.errorAs<ApiRequestError>();
    EXPECT_EQ(error.kind(), HttpErrorKind::badResponse);
    EXPECT_EQ(error.message(), c.message);
    ASSERT_TRUE(error.apiResponse());
    // The HTTP status is 200 even where the envelope's code is 403, so the failure is decided by
    // the body and not by the transport. The answer travels with the error so that a caller can
    // inspect it.
    EXPECT_EQ(error.apiResponse()->status, 200);
    EXPECT_EQ(error.request().path, "/referral/me");
  }
}

TEST(ReferralRepository, ARequestFailureAndABadRecordReachTheCaller) {
  Env env;
  auto client = env.client();
  env.fake->route("GET", "/referral/me", answer(FakeBackend::error(500, "INTERNAL", "boom")));
  // The envelope is a success here; only the text in rewardDays is wrong, so the failure arises
  // while the record is read.
  env.fake->route("GET", "/referral/records",
                  answer(FakeBackend::envelope(200, "ok", Json{{"records", Json::array({{{"rewardDays", "x"}}})}})));
  ReferralRepository repository(client);
  const auto failed = await(env, repository.getReferralInfo());
  const auto error = failed.errorAs<ApiRequestError>();
  EXPECT_EQ(error.kind(), HttpErrorKind::badResponse);
  // Here the HTTP status itself is the failure, and the error still gives access to the 500
  // response.
  EXPECT_EQ(error.response()->status, 500);
  const auto bad = await(env, repository.getReferralRecords(1));
  // The reader's TypeError arrives as it is, not wrapped as a request error, so callers of this
  // repository can meet both kinds.
  bad.errorAs<TypeError>();
}

}  // namespace referral_repository_itest
