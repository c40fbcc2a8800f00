// A response as the HTTP client reads it: the bytes arrive on a real socket
// that a connection factory of the target hands over, and the client's own
// exchange writes the request and reads the status line, the head (interim
// 1xx answers skipped), and a sized, chunked or close-delimited body. The
// first byte picks the request: bit 0 HEAD instead of GET, bit 1 a download
// into a file instead of a body in memory. Every failure must be an
// HttpError; a response must keep to the body limit.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "app/core/api/http/http_client.h"
#include "app/core/api/http/http_error.h"
#include "app/core/runtime/errors.h"
#include "fuzz/fuzz_support.h"

using namespace talpex;

namespace http_response_fuzz {

namespace {

// A small body limit, so the fuzzer also meets bodies above it.
constexpr std::size_t kMaxBody = 16 << 10;
// The buffered head (or chunk-size line, or trailer) limit plus a body over
// the limit; below the socket buffer, so the whole input is written first.
constexpr std::size_t kMaxInput = HttpClientOptions::maxBufferedBytes + 2 * kMaxBody;

std::unique_ptr<HttpStream> streamOver(asio::io_context& io, int fd) {
  auto socket = std::make_unique<TcpSocket>(io);
  boost::system::error_code ec;
  socket->assign(asio::ip::tcp::v4(), fd, ec);
  fuzz::check(!ec, "the socket is taken over");
  return std::make_unique<HttpStream>(std::move(socket));
}

Task<std::unique_ptr<HttpStream>> ready(std::unique_ptr<HttpStream> stream) { co_return std::move(stream); }

}  // namespace

TALPEX_FUZZ_TARGET(http_response, data, size) {
  if (size < 1 || size > kMaxInput) return 0;
  const std::uint8_t mode = data[0];
  const auto reply = fuzz::text(data + 1, size - 1);
  int fds[2];
  fuzz::check(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0, "socketpair");
  const auto wrote = ::send(fds[1], reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  fuzz::check(wrote == static_cast<ssize_t>(reply.size()), "the input fits the socket buffer");
  ::shutdown(fds[1], SHUT_WR);

  asio::io_context io;
  asio::ssl::context tls(asio::ssl::context::tls_client);
  HttpClientOptions options;
  options.maxBodyBytes = kMaxBody;
  options.acceptStatus = [](int) { return true; };
  auto stream = std::make_shared<std::unique_ptr<HttpStream>>(streamOver(io, fds[0]));
  options.connectionFactory = [stream](const HttpOrigin&) {
    // One connection only: a second one (a repeat) finds the socket taken.
    if (!*stream) throw SocketError("no second connection");
    return PendingConnection{ready(std::move(*stream)), [] {}};
  };
  auto client = HttpClient::create(io.get_executor(), tls, options);
  HttpRequest request;
  request.url = "http://127.0.0.1:8080/fuzz";
  if (mode & 1) request.method = "HEAD";

  const auto path = (fuzz::scratch() / "download").string();
  auto task = (mode & 2) ? client->download(request, path) : client->send(request);
  std::optional<HttpResponse> response;
  std::exception_ptr failure;
  bool done = false;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, HttpResponse r) {
    done = true;
    failure = e;
    if (!e) response = std::move(r);
  });
  // The peer has closed its side, so every read ends at once; the idle
  // pool's timer must not hold the run open, hence one handler at a time.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!done && std::chrono::steady_clock::now() < until && io.run_one_for(std::chrono::seconds(1)) > 0) {
  }
  fuzz::check(done, "the exchange ends on a closed peer");
  client->close(true);
  client.reset();
  io.restart();
  io.run_for(std::chrono::seconds(1));
  ::close(fds[1]);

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
