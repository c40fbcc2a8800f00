// A response as the HTTP client reads it: the bytes arrive on a real socket
// that a connection factory of the target hands over, and the client's own
// exchange writes the request and reads the status line, the head (interim
// 1xx answers skipped), and a sized, chunked or close-delimited body. The
// first byte picks the request: bit 0 HEAD instead of GET, bit 1 a download
// into a file instead of a body in memory. Every failure must be an
// HttpError; a response must keep to the body limit.
#include <chrono>
#include <exception>
#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "app/core/api/http/http_client.h"
#include "app/core/api/http/http_error.h"
#include "fuzz/fuzz_support.h"
#include "testing/socket_pair_peer.h"
#include "testing/virtual_clock.h"

using namespace talpex;

namespace http_response_fuzz {

namespace {

// A small body limit, so the fuzzer also meets bodies above it.
constexpr std::size_t kMaxBody = 16 << 10;
// The buffered head (or chunk-size line, or trailer) limit plus a body over
// the limit; below the socket buffer, so the whole input is written first.
constexpr std::size_t kMaxInput = HttpClientOptions::maxBufferedBytes + 2 * kMaxBody;

// Made once: a TLS context costs more than the whole exchange (OpenSSL
// looks up its algorithms for each one).
asio::ssl::context& tls() {
  static asio::ssl::context made(asio::ssl::context::tls_client);
  return made;
}

}  // namespace

TALPEX_FUZZ_TARGET(http_response, data, size) {
  if (size < 1 || size > kMaxInput) return 0;
  const std::uint8_t mode = data[0];
  auto& io = fuzz::loop();
  testkit::SocketPairPeer peer;
  fuzz::check(peer.write(fuzz::text(data + 1, size - 1)), "the input fits the socket buffer");
  peer.shutdownWrite();

  // No time passes on it: the time limits never end an exchange, and no
  // timer is left on the shared loop for the next input.
  testkit::VirtualClock clock(io);
  HttpClientOptions options;
  options.maxBodyBytes = kMaxBody;
  options.acceptStatus = [](int) { return true; };
  options.connectionFactory = peer.factory(io.get_executor());
  auto client = HttpClient::create(io.get_executor(), tls(), options, clock);
  HttpRequest request;
  request.url = "http://127.0.0.1:8080/fuzz";
  if (mode & 1) request.method = "HEAD";

  const auto path = (fuzz::scratch() / "download").string();
  auto task = (mode & 2) ? client->download(request, path) : client->send(request);
  std::optional<HttpResponse> response;
  std::exception_ptr failure;
  bool done = false;
  io.restart();
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, HttpResponse r) {
    done = true;
    failure = e;
    if (!e) response = std::move(r);
  });
  // The peer has closed its side, so every read ends at once: the loop runs
  // out of work only if the exchange waits for something else.
  while (!done && io.run_one_for(std::chrono::seconds(1)) > 0) {
  }
  fuzz::check(done, "the exchange ends on a closed peer");
  client->close(true);
  client.reset();
  io.restart();
  io.poll();

  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const HttpError&) {
      return 0;  // every failure of the client
    }
  }
  fuzz::check(response->status >= 100 && response->status <= 999, "a status has three digits");
  fuzz::check(response->body.size() <= kMaxBody, "the body keeps to its limit");
  if (mode & 2) fuzz::check(response->body.empty(), "a download keeps no body");
  return 0;
}

}  // namespace http_response_fuzz
