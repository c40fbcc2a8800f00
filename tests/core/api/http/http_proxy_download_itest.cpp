// The client's proxy tunnel through tinyproxy and downloads into a file.
#include <filesystem>
#include <fstream>
#include <random>

#include "tests/core/api/http/http_itest_support.h"
#include "testing/temp_dir.h"
#include "testing/child_process.h"
#include "testing/tinyproxy_fixture.h"

namespace http_proxy_download_itest {

using namespace talpex;
using namespace talpex::httptest;

// Sends requests through a running tinyproxy and downloads files from the shared nginx, with the
// client on a virtual clock and the sockets real. The proxy test tries each set of credentials
// against a TLS and a plain server and compares the error, or the body, that comes back. The
// download test uses one client for three transfers: one complete, one cancelled from its own
// progress report and one answered with 404. Each transfer has its own target file, so no check
// can see what an earlier one wrote.
TEST(HttpClientProxy, MissingOrWrongCredentialsAreRefusedAndTheRightOnesTunnel) {
  testkit::TinyproxyFixture p("talpex", "s3cret-pass");
  p.start();
  Loop loop;
  const auto& peers = Peers::get();
  struct Case {
    std::string user, password;
    int refusal;  // 0: tunnelled
  };
  // tinyproxy asks for credentials with 407 and, as its own quirk, answers
  // wrong ones with 401; either way the tunnel is refused.
  const Case cases[] = {{"", "", 407}, {"talpex", "wrong", 401}, {"talpex", "s3cret-pass", 0}};
  for (const auto& c : cases) {
    // The proxy and its credentials are part of the client's options, so each case needs a client
    // of its own.
    HttpClientOptions options;
    options.proxy = HttpProxy{"127.0.0.1", static_cast<std::uint16_t>(p.port()), c.user, c.password};
    auto client = HttpClient::create(loop.ex, loop.tls, options, loop.clock);
    // The plain http URL must meet the same refusal as the https one.
    for (const auto server : {Peers::good, Peers::plain}) {
      auto out = sendNow(loop, client, get(peers.url(server, "/hello")));
      if (c.refusal == 0) {
        ASSERT_TRUE(out.response) << (out.error ? out.error->text() : "") << p.log();
        EXPECT_EQ(out.response->body, R"({"ok":true})");
      } else {
        ASSERT_TRUE(out.error) << c.password;
        EXPECT_EQ(out.error->kind(), HttpErrorKind::connectionError) << out.error->text();
        // The proxy's own answer travels with the connectionError, so a caller can tell 407 from
        // 401.
        ASSERT_TRUE(out.error->response()) << out.error->text();
        EXPECT_EQ(out.error->response()->status, c.refusal);
        const auto& reason = out.error->response()->reason;
        // Checked first because an empty reason would let the next check pass on the bare status
        // and a space.
        EXPECT_FALSE(reason.empty());
        EXPECT_TRUE(out.error->message().ends_with(std::to_string(c.refusal) + " " + reason))
            << out.error->message();
      }
    }
  }
  p.stop();
}

TEST(HttpClientDownload, WritesTheBodyToTheFileWithProgressAndStopsOnCancel) {
  Loop loop;
  const auto& peers = Peers::get();
  // 3u << 20 is 3,145,728 bytes, enough for the body to arrive in several pieces; the progress
  // checks need more than two reports.
  std::string content(3u << 20, '\0');
  // A fixed seed gives the same bytes in every run. They include zeros and line ends, which is why
  // the file is opened as binary.
  std::mt19937 random(7);
  for (auto& c : content) c = static_cast<char>(random());
  {
    // The inner scope closes the stream, so the whole file is on disk before nginx is asked for
    // it.
    std::ofstream out(peers.nginx->files() + "/big.bin", std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  testkit::TempDir dir;
  auto client = HttpClient::create(loop.ex, loop.tls, {}, loop.clock);
  const auto url = peers.url(Peers::good, "/files/big.bin");

  std::vector<std::pair<std::int64_t, std::int64_t>> reports;
  auto outcome = startSend(loop, client, get(url), dir.file("a.bin"),
                           [&](std::int64_t received, std::int64_t total) { reports.emplace_back(received, total); });
  auto done = finish(loop, outcome);
  ASSERT_TRUE(done.response) << (done.error ? done.error->text() : "");
  EXPECT_EQ(done.response->status, 200);
  // The body went to the file only; the response carries the status but no copy of the content.
  EXPECT_TRUE(done.response->body.empty());
  EXPECT_EQ(testkit::readFile(dir.file("a.bin")), content);
  ASSERT_GT(reports.size(), 2u);
  // Reports carry the running sum, not the size of a piece, and none repeats the sum before it.
  for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_GT(reports[i].first, reports[i - 1].first);
  EXPECT_EQ(reports.back().first, static_cast<std::int64_t>(content.size()));
  EXPECT_EQ(reports.back().second, static_cast<std::int64_t>(content.size()));

  // Cancelled from the progress report: the download ends with cancel.
  auto request = get(url);
  // startSend copies the request, but the copy refers to the same token, so cancelling through
  // this one reaches the running download.
  request.cancelToken = HttpCancelToken::create();
  int calls = 0;
  auto cancelled = finish(loop, startSend(loop, client, request, dir.file("b.bin"),
                                          [&](std::int64_t, std::int64_t) {
                                            if (++calls == 2) request.cancelToken->cancel();
                                          }));
  ASSERT_TRUE(cancelled.error);
  EXPECT_EQ(cancelled.error->kind(), HttpErrorKind::cancel);
  // No report follows the one that cancelled, even though more of the body was still to come.
  EXPECT_EQ(calls, 2);
  // The partial file stays on disk after a cancel; file_size would throw if it were gone.
  EXPECT_LT(std::filesystem::file_size(dir.file("b.bin")), content.size());

  // A status that is not success writes no file and carries the response.
  auto missing = finish(loop, startSend(loop, client, get(peers.url(Peers::good, "/files/none.bin")), dir.file("c.bin")));
  ASSERT_TRUE(missing.error);
  EXPECT_EQ(missing.error->kind(), HttpErrorKind::badResponse);
  EXPECT_EQ(missing.error->response()->status, 404);
  EXPECT_FALSE(std::filesystem::exists(dir.file("c.bin")));
}

}  // namespace http_proxy_download_itest
