// The edge response guard on real-looking replies, and the rejection texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/api/edge/edge_response_guard.h"

namespace edge_response_guard_test {

using namespace talpex;

namespace {

// A CDN "access denied" page as it arrives in place of the backend's reply.
const std::string kCdnDenied = R"(<!DOCTYPE html>
<!--[if lt IE 7]> <html class="no-js ie6 oldie" lang="en-US"> <![endif]-->
<html class="no-js" lang="en-US">
<head>
<title>Attention Required! | Access denied</title>
<meta charset="UTF-8" />
</head>
<body>
  <div id="cf-wrapper">
    <div id="cf-error-details" class="cf-error-details-wrapper">
      <h1 data-translate="block_headline">Sorry, you have been blocked</h1>
      <h2 class="cf-subheadline"><span>You are unable to access</span> api.test.example</h2>
      <span class="cf-error-type" data-translate="error">Error code: 1020</span>
      <span>Ray ID: 8f1c2a3b4d5e6f70</span>
    </div>
  </div>
</body>
</html>)";

// Starts with blank lines and has no doctype, and its case below gives no content type, so only
// the html tag after the leading white space can reveal it.
const std::string kCaptive = R"(

   <html><head><meta http-equiv="refresh" content="0; url=http://login.portal.test/"></head></html>)";

const std::string kBusinessOk = R"({"code":200,"message":"ok","data":{"status":"up"}})";
// The errorCode key resembles the phrase the CDN scanner looks for, but a quote and not a number
// follows it, so this body passes as a business error.
const std::string kBusinessError = R"({"code":400,"errorCode":"BAD_INPUT","message":"Invalid e-mail"})";

// The string_view conversion selects the text form of the body; byte, decoded and absent bodies
// are tested separately.
std::optional<EdgeRejection> verdict(const std::string& body, std::optional<std::string_view> type,
                                     std::optional<int> status) {
  return EdgeResponseGuard::inspect(std::string_view(body), type, status);
}

std::string show(const std::optional<EdgeRejection>& r) { return r ? r->text() : "none"; }

}  // namespace

// The rows fix the precedence of the checks. A CDN code wins first, so the block page gives the
// same verdict on 403 and on 200. Otherwise a status outside the success range needs a business
// body, and a success must not be HTML. With no status at all even the block page is let through.
TEST(EdgeResponseGuard, VerdictsOnRealisticReplies) {
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::string_view> contentType;
    std::optional<int> status;
    std::string want;
  };
  // Some rows mark limits: an HTML content type condemns a 200 even with a business body, in any
  // letter case. An html or head tag counts only as the first text after blanks, however many
  // there are. 204 is a success like 200, while 302 is not. An array is no business body even if
  // its element has a code.
  const std::vector<Case> cases = {
      {"CDN block page on 403", kCdnDenied, "text/html; charset=UTF-8", 403, "cloudflareError(cf=1020)"},
      {"CDN block page on 200", kCdnDenied, "text/html; charset=UTF-8", 200, "cloudflareError(cf=1020)"},
      {"CDN block page without status", kCdnDenied, "text/html", std::nullopt, "none"},
      {"plain sentence on 502", "Bad gateway: upstream went away", "text/plain", 502, "nonBusinessError"},
      {"empty body on 503", "", std::nullopt, 503, "nonBusinessError"},
      {"business error on 400", kBusinessError, "application/json", 400, "none"},
      {"business error on 401", R"(  {"errorCode":"DEVICE_REVOKED"})", "application/json", 401, "none"},
      {"array on 500", R"([{"code":1}])", "application/json", 500, "nonBusinessError"},
      {"HTML type on 200 with a business body", kBusinessOk, "Text/HTML; charset=utf-8", 200, "htmlOnSuccess"},
      {"captive portal on 200", kCaptive, std::nullopt, 200, "htmlOnSuccess"},
      {"300 blanks then <html", std::string(300, ' ') + "<html><body>hi</body></html>", "text/plain", 200,
       "htmlOnSuccess"},
      {"<html only further on", "hello <html>", "text/plain", 200, "none"},
      {"<HEAD upper case", "\n<HEAD><title>x</title>", std::nullopt, 204, "htmlOnSuccess"},
      {"business body on 200", kBusinessOk, "application/json", 200, "none"},
      {"redirect page on 302", "<html>moved</html>", "text/html", 302, "nonBusinessError"},
  };
  for (const auto& c : cases) EXPECT_EQ(show(verdict(c.body, c.contentType, c.status)), c.want) << c.name;
}

TEST(EdgeResponseGuard, CdnErrorCodeScanner) {
  // Three or four digits are accepted, the colon is optional, and only white space may separate
  // the words. A failed match does not end the search, so 1016 is found after the x. Literals with
  // hex escapes are split because a following c or 1 would be read as another hex digit.
  const std::pair<std::string, std::optional<int>> cases[] = {
      {"Error code: 1020", 1020},
      {"ERROR CODE 522", 522},
      {"errorcode:1015", 1015},
      {"error \t\n code :  1020", std::nullopt},  // the colon must follow "code" directly
      {"error code 10205", 1020},                 // no word boundary: four digits taken
      {"error code: 52", std::nullopt},
      {"some error, then code: 1020", std::nullopt},
      {"error code: x 1020 error code: 1016", 1016},
      {"error\xC2\xA0" "code:\xE2\x80\x83" "1020", 1020},  // no-break and em spaces are white space
      {"error code", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(EdgeResponseGuard::cloudflareErrorCode(std::string_view(text)), want) << text;
  }
}

TEST(EdgeResponseGuard, BodyKinds) {
  // Bytes are read one byte per character and only their first 4096.
  std::string page = "<html>Error code: 1020</html>";
  std::vector<std::uint8_t> bytes(page.begin(), page.end());
  EXPECT_EQ(EdgeResponseGuard::cloudflareErrorCode(std::span<const std::uint8_t>(bytes)), 1020);
  // The blanks put the text at offset 5000, past the 4096 bytes that are read.
  std::vector<std::uint8_t> late(5000, ' ');
  for (char c : std::string("Error code: 1020")) late.push_back(static_cast<std::uint8_t>(c));
  EXPECT_FALSE(EdgeResponseGuard::cloudflareErrorCode(std::span<const std::uint8_t>(late)));
  // The page also starts with an html tag on a 200, but the CDN code takes precedence.
  EXPECT_EQ(show(EdgeResponseGuard::inspect(std::span<const std::uint8_t>(bytes), std::nullopt, 200)),
            "cloudflareError(cf=1020)");
  // The same JSON passes as text; as bytes it is not recognised, so a 500 carrying it is rejected.
  std::vector<std::uint8_t> json(kBusinessOk.begin(), kBusinessOk.end());
  EXPECT_FALSE(EdgeResponseGuard::isBusinessBody(std::span<const std::uint8_t>(json)))
      << "byte bodies are never business bodies";
  EXPECT_EQ(show(EdgeResponseGuard::inspect(std::span<const std::uint8_t>(json), std::nullopt, 500)),
            "nonBusinessError");

  // A decoded JSON value is never a CDN error and never HTML.
  Json decoded = json_read::parse(R"({"message":"Error code: 1020","html":"<html>"})");
  EXPECT_TRUE(EdgeResponseGuard::isBusinessBody(&decoded));
  EXPECT_FALSE(EdgeResponseGuard::cloudflareErrorCode(&decoded));
  EXPECT_EQ(show(EdgeResponseGuard::inspect(&decoded, std::nullopt, 200)), "none");
  // The message key marks this value as a business body, which is why a 500 is accepted here and
  // refused for the next value, which has only a status.
  EXPECT_EQ(show(EdgeResponseGuard::inspect(&decoded, std::nullopt, 500)), "none");
  Json other = json_read::parse(R"({"status":"x"})");
  EXPECT_EQ(show(EdgeResponseGuard::inspect(&other, std::nullopt, 500)), "nonBusinessError");
  EXPECT_EQ(show(EdgeResponseGuard::inspect(std::monostate{}, std::nullopt, 500)), "nonBusinessError");
  // With no body to look at, the content type alone decides.
  EXPECT_EQ(show(EdgeResponseGuard::inspect(std::monostate{}, "text/html", 200)), "htmlOnSuccess");

  // Text business bodies are recognised without parsing; markers are case-sensitive.
  EXPECT_TRUE(EdgeResponseGuard::isBusinessBody(std::string_view("\xC2\xA0\n{\"data\": broken")));
  EXPECT_FALSE(EdgeResponseGuard::isBusinessBody(std::string_view(R"({"Code":1})")));
  // The first character after any white space must be the opening brace, so a single x in front
  // disqualifies the body.
  EXPECT_FALSE(EdgeResponseGuard::isBusinessBody(std::string_view(R"(x{"code":1})")));
}

TEST(EdgeResponseGuard, HealthyBusinessResponse) {
  EXPECT_TRUE(EdgeResponseGuard::isHealthyBusinessResponse(kBusinessOk, 200));
  EXPECT_FALSE(EdgeResponseGuard::isHealthyBusinessResponse(kBusinessOk, 503));
  // Health needs a known success status, which is stricter than inspect, where a missing status
  // raises no objection.
  EXPECT_FALSE(EdgeResponseGuard::isHealthyBusinessResponse(kBusinessOk, std::nullopt));
  // A business marker is not enough: the CDN phrase inside the message spoils the reply even on
  // 200.
  EXPECT_FALSE(EdgeResponseGuard::isHealthyBusinessResponse(R"({"message":"error code: 1020"})", 200));
  EXPECT_FALSE(EdgeResponseGuard::isHealthyBusinessResponse(kCaptive, 200));
}

TEST(EdgeRejection, TextForms) {
  // The code in brackets appears only when one is set; the other kinds print their bare name.
  EXPECT_EQ((EdgeRejection{EdgeRejectionKind::cloudflareError, 1020}).text(), "cloudflareError(cf=1020)");
  EXPECT_EQ((EdgeRejection{EdgeRejectionKind::nonBusinessError, std::nullopt}).text(), "nonBusinessError");
  EXPECT_EQ((EdgeRejection{EdgeRejectionKind::htmlOnSuccess, std::nullopt}).text(), "htmlOnSuccess");
  // This form carries the type name in front, unlike the rejection text.
  EXPECT_EQ(toString(EdgeRejectionKind::htmlOnSuccess), "EdgeRejectionKind.htmlOnSuccess");
}

}  // namespace edge_response_guard_test
