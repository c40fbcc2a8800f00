// URL parsing, origins and the cancel token: the client's plain parts.
#include <gtest/gtest.h>

#include "app/core/api/http/http_cancel_token.h"
#include "app/core/api/http/http_error.h"
#include "app/core/api/http/http_request.h"

namespace http_request_test {

using namespace talpex;

// Checks URL parsing, the cancel token and the error text by direct calls, with no loop and no
// connection. The URL tables pair each input with its parsed parts or with a FormatError, and the
// other tests drive one object through its states.
TEST(HttpRequestUrl, ParsesOriginsAndTargets) {
  struct Case {
    std::string url, key, host, target;
    unsigned port;
  };
  // The scheme is lowercased and a missing port becomes 443 or 80. The fragment is dropped, and a
  // query without a path gets a slash, so "?q" becomes "/?q". IPv6 brackets stay in the key but
  // not in the host.
  const Case cases[] = {
      {"https://api.test", "https://api.test:443", "api.test", "/", 443},
      {"HTTPS://api.test:8443/v1/nodes?x=1#frag", "https://api.test:8443", "api.test", "/v1/nodes?x=1", 8443},
      {"http://127.0.0.1/hello", "http://127.0.0.1:80", "127.0.0.1", "/hello", 80},
      {"http://[::1]:9000?q", "http://[::1]:9000", "::1", "/?q", 9000},
  };
  for (const auto& c : cases) {
    const auto t = http_request::parseUrl(c.url);
    EXPECT_EQ(t.origin.key(), c.key) << c.url;
    EXPECT_EQ(t.origin.host, c.host) << c.url;
    EXPECT_EQ(t.origin.port, c.port) << c.url;
    EXPECT_EQ(t.pathAndQuery, c.target) << c.url;
  }
}

TEST(HttpRequestUrl, RejectsWhatItCannotDial) {
  // Ports must be whole numbers from 1 to 65535, so 0, 70000 and "12a" fail. User info, an empty
  // host and an unclosed bracket fail too.
  for (const std::string url : {"ftp://x/", "api.test/path", "https://:443/", "https://h:0/", "https://h:70000/",
                                "https://h:12a/", "https://user:pw@h/", "https://[::1/"}) {
    EXPECT_THROW(http_request::parseUrl(url), FormatError) << url;
  }
}

TEST(HttpCancelToken, RunsListenersOnceAndLateListenersAtOnce) {
  auto token = HttpCancelToken::create();
  int a = 0, b = 0;
  token->addListener([&] { ++a; });
  const auto id = token->addListener([&] { ++b; });
  token->removeListener(id);
  token->cancel();
  // The second cancel must not run the listener again, so a stays at 1.
  token->cancel();
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
  int late = 0;
  // The token is already cancelled, so the listener runs inside addListener.
  token->addListener([&] { ++late; });
  EXPECT_EQ(late, 1);
}

TEST(HttpError, TextNamesTheKindAndKeepsTheResponse) {
  HttpResponse r;
  r.status = 503;
  r.headers = {{"Content-Type", "text/plain"}};
  HttpError e(HttpErrorKind::badResponse, "status 503", r);
  EXPECT_EQ(e.text(), "HttpError [badResponse]: status 503");
  EXPECT_EQ(e.message(), "status 503");
  ASSERT_TRUE(e.response());
  // Stored as "Content-Type" and found in lower case: the lookup ignores case.
  EXPECT_EQ(e.response()->header("content-type"), "text/plain");
}

}  // namespace http_request_test
