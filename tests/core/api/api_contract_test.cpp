// The backend contract: endpoint table, path builders, the shared TLS context.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include <openssl/ssl.h>

#include "app/core/api/api_contract.h"
#include "app/core/api/api_endpoints.h"
#include "app/core/api/tls_context.h"

using namespace talpex;

TEST(ApiEndpoints, TheTableHoldsEveryEndpointOnce) {
  const auto all = ApiEndpoints::all();
  EXPECT_EQ(all.size(), 26u);
  std::set<std::pair<std::string_view, std::string_view>> seen;
  for (const Endpoint& e : all) {
    EXPECT_TRUE(e.method == "GET" || e.method == "POST") << e.path;
    EXPECT_EQ(e.path.substr(0, 1), "/");
    EXPECT_TRUE(seen.emplace(e.method, e.path).second) << e.path;
  }
  EXPECT_EQ(all.front(), (Endpoint{"POST", "/login"}));
  EXPECT_EQ(all.back(), (Endpoint{"POST", "/config/node-telemetry", {}, true}));
  EXPECT_EQ(ApiEndpoints::deviceCheck.path, "/device/check");
  EXPECT_EQ(ApiEndpoints::deleteDevice.path, "/devices/delete");
}

TEST(ApiEndpoints, OnlyTheEdgeCallsGoWithoutClientHeaders) {
  std::set<std::string_view> edge;
  for (const Endpoint& e : ApiEndpoints::all()) {
    if (e.edge) edge.insert(e.path);
  }
  EXPECT_EQ(edge, (std::set<std::string_view>{"/config/edge-ips", "/status", "/config/telemetry", "/config/node-telemetry"}));
}

TEST(ApiEndpoints, QueryKeysInTheirOrder) {
  using Keys = std::vector<std::string_view>;
  EXPECT_EQ(ApiEndpoints::referralRecords.queryKeys(), (Keys{"page", "limit"}));
  EXPECT_EQ(ApiEndpoints::announcements.queryKeys(), (Keys{"platform", "locale"}));
  EXPECT_EQ(ApiEndpoints::version.queryKeys(), (Keys{"platform", "locale"}));
  int withQuery = 0;
  for (const Endpoint& e : ApiEndpoints::all()) withQuery += e.queryKeys().empty() ? 0 : 1;
  EXPECT_EQ(withQuery, 3);
}

TEST(ApiEndpoints, FeedbackPathsKeepTheIdInOneSegment) {
  EXPECT_EQ(ApiEndpoints::feedbackMessages("42"), "/feedbacks/42/messages");
  EXPECT_EQ(ApiEndpoints::feedbackReply("a1-B2_c.~"), "/feedbacks/a1-B2_c.~/reply");
  EXPECT_EQ(ApiEndpoints::feedbackMessages("../me?x=1#f"), "/feedbacks/..%2Fme%3Fx%3D1%23f/messages");
  EXPECT_EQ(ApiEndpoints::feedbackReply(".."), "/feedbacks/%2E%2E/reply");
  EXPECT_EQ(ApiEndpoints::feedbackReply("."), "/feedbacks/%2E/reply");
  EXPECT_EQ(ApiEndpoints::feedbackMessages("ü %"), "/feedbacks/%C3%BC%20%25/messages");
}

TEST(ApiContract, StatusAndRevocationRules) {
  EXPECT_FALSE(api_contract::isSuccessStatus(199));
  EXPECT_TRUE(api_contract::isSuccessStatus(200));
  EXPECT_TRUE(api_contract::isSuccessStatus(204));
  EXPECT_TRUE(api_contract::isSuccessStatus(299));
  EXPECT_FALSE(api_contract::isSuccessStatus(300));
  EXPECT_TRUE(api_contract::isDeviceRevoked(401, "DEVICE_REVOKED"));
  EXPECT_FALSE(api_contract::isDeviceRevoked(403, "DEVICE_REVOKED"));
  EXPECT_FALSE(api_contract::isDeviceRevoked(401, "DEVICE_LIMIT_EXCEEDED"));
  EXPECT_EQ(api_contract::bearerPrefix, "Bearer ");
  EXPECT_EQ(api_contract::jsonMediaType, "application/json");
}

TEST(TlsContext, ClientContextVerifiesPeersFromTls12On) {
  auto ctx = TlsContext::makeClient();
  EXPECT_EQ(SSL_CTX_get_min_proto_version(ctx->native_handle()), TLS1_2_VERSION);
  EXPECT_EQ(SSL_CTX_get_verify_mode(ctx->native_handle()), SSL_VERIFY_PEER);
  EXPECT_EQ(&TlsContext::shared(), &TlsContext::shared());
  EXPECT_EQ(SSL_CTX_get_min_proto_version(TlsContext::shared().native_handle()), TLS1_2_VERSION);
}
