// The backend contract: endpoint table, path builders, the shared TLS context.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <openssl/ssl.h>

#include "app/core/api/api_contract.h"
#include "app/core/api/api_endpoints.h"
#include "app/core/api/tls_context.h"

namespace api_contract_test {

using namespace talpex;

// Rows are matched by index, so the order of ApiEndpoints::all() is checked along with its
// content. An endpoint added in the middle of the table needs its row at the same position here,
// or the rows after it fail too.
TEST(ApiEndpoints, TheTableHoldsEveryPathAndMethodOfTheContract) {
  // The contract's table, row by row: method, path, query keys.
  using Keys = std::vector<std::string_view>;
  struct Row {
    std::string_view method;
    std::string_view path;
    // Held as a vector, so the order of the keys counts as well as their names.
    Keys query;
  };
  const std::vector<Row> contract = {
      {"POST", "/login", {}},
      {"POST", "/auth/refresh", {}},
      {"POST", "/auth/sso-token", {}},
      {"GET", "/me", {}},
      {"GET", "/devices", {}},
      {"POST", "/devices/delete", {}},
      {"POST", "/device/check", {}},
      {"POST", "/send-change-email-code", {}},
      {"POST", "/change-email", {}},
      {"POST", "/send-change-password-code", {}},
      {"POST", "/change-password", {}},
      {"POST", "/feedback", {}},
      {"GET", "/feedbacks", {}},
      {"GET", "/feedbacks/{id}/messages", {}},
      {"POST", "/feedbacks/{id}/reply", {}},
      {"GET", "/subscription", {}},
      {"GET", "/referral/me", {}},
      {"GET", "/referral/records", {"page", "limit"}},
      {"GET", "/announcements", {"platform", "locale"}},
      {"GET", "/version", {"platform", "locale"}},
      {"GET", "/nodes", {}},
      {"GET", "/config/direct-domains", {}},
      {"GET", "/config/edge-ips", {}},
      {"GET", "/status", {}},
      {"POST", "/config/telemetry", {}},
      {"POST", "/config/node-telemetry", {}},
  };
  const auto all = ApiEndpoints::all();
  // Stops the test on a size mismatch, because the loop below indexes both tables up to
  // contract.size() and would read past the end of a shorter one.
  ASSERT_EQ(all.size(), contract.size());
  for (std::size_t i = 0; i < contract.size(); ++i) {
    EXPECT_EQ(all[i].method, contract[i].method) << contract[i].path;
    EXPECT_EQ(all[i].path, contract[i].path) << "row " << i;
    EXPECT_EQ(all[i].queryKeys(), contract[i].query) << contract[i].path;
  }
  // The loop shows that these rows exist, but not which named constant carries which path. These
  // three names are close enough to others in the table to be swapped.
  EXPECT_EQ(ApiEndpoints::deviceCheck.path, "/device/check");
  EXPECT_EQ(ApiEndpoints::deleteDevice.path, "/devices/delete");
  EXPECT_EQ(ApiEndpoints::referralMe.path, "/referral/me");
}

TEST(ApiEndpoints, OnlyTheEdgeCallsGoWithoutClientHeaders) {
  // A set makes the check independent of table order. An endpoint that gains or loses its edge
  // flag changes the set and fails the comparison.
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
  // The count covers the rest of the table: if a fourth endpoint gained query keys, the three
  // checks above would still pass, but this total would be 4.
  int withQuery = 0;
  for (const Endpoint& e : ApiEndpoints::all()) withQuery += e.queryKeys().empty() ? 0 : 1;
  EXPECT_EQ(withQuery, 3);
}

TEST(ApiEndpoints, FeedbackPathsKeepTheIdInOneSegment) {
  EXPECT_EQ(ApiEndpoints::feedbackMessages("42"), "/feedbacks/42/messages");
  // Letters, digits and the marks - . _ ~ are unreserved in URLs, so such an id goes into the path
  // unchanged.
  EXPECT_EQ(ApiEndpoints::feedbackReply("a1-B2_c.~"), "/feedbacks/a1-B2_c.~/reply");
  // A raw slash, question mark or hash would start a new segment, a query or a fragment. Once they
  // are escaped, the two leading dots are only part of a longer segment and may stay as they are.
  EXPECT_EQ(ApiEndpoints::feedbackMessages("../me?x=1#f"), "/feedbacks/..%2Fme%3Fx%3D1%23f/messages");
  // An id made up only of dots is the exception to the unreserved rule: a plain ".." or "."
  // segment is removed when a URL is normalised, which would change the path, so here the dots are
  // escaped.
  EXPECT_EQ(ApiEndpoints::feedbackReply(".."), "/feedbacks/%2E%2E/reply");
  EXPECT_EQ(ApiEndpoints::feedbackReply("."), "/feedbacks/%2E/reply");
  // Escaping works on UTF-8 bytes, so ü becomes the two escapes C3 and BC. A space becomes %20,
  // not a plus sign, and a literal percent sign is itself escaped.
  EXPECT_EQ(ApiEndpoints::feedbackMessages("ü %"), "/feedbacks/%C3%BC%20%25/messages");
}

TEST(ApiContract, StatusAndRevocationRules) {
  // Success is the whole range 200 to 299. Both edges are tested from each side.
  EXPECT_FALSE(api_contract::isSuccessStatus(199));
  EXPECT_TRUE(api_contract::isSuccessStatus(200));
  EXPECT_TRUE(api_contract::isSuccessStatus(204));
  EXPECT_TRUE(api_contract::isSuccessStatus(299));
  EXPECT_FALSE(api_contract::isSuccessStatus(300));
  // Revocation needs the status and the error code together. The next two lines change one of them
  // at a time, and either change is enough to make the answer false.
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
  // Compares addresses, not contents: repeated calls must hand out the same context object.
  EXPECT_EQ(&TlsContext::shared(), &TlsContext::shared());
  EXPECT_EQ(SSL_CTX_get_min_proto_version(TlsContext::shared().native_handle()), TLS1_2_VERSION);
}

}  // namespace api_contract_test
