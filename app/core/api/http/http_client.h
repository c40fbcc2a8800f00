#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/ssl/context.hpp>

#include "app/core/api/http/connection_factory.h"
#include "app/core/api/http/connection_pool.h"
#include "app/core/api/http/http_error.h"
#include "app/core/api/http/http_request.h"
#include "app/core/api/http/http_response.h"
#include "app/core/api/http/io_watchdog.h"
#include "app/core/runtime/clock.h"

namespace talpex {

// Download progress: bytes written so far and the announced length (-1 when
// the server did not announce one).
using HttpProgress = std::function<void(std::int64_t received, std::int64_t total)>;

struct HttpClientOptions {
  static constexpr auto defaultConnectTimeout = std::chrono::seconds(30);
  static constexpr auto defaultSendTimeout = std::chrono::seconds(30);
  static constexpr auto defaultReceiveTimeout = std::chrono::seconds(30);

  // A limit set to nullopt is off. The connect limit covers the whole new
  // connection (resolve, TCP, proxy tunnel, TLS, or the factory's race).
  std::optional<Duration> connectTimeout = defaultConnectTimeout;
  // The longest a request may wait for the socket to take more of it.
  std::optional<Duration> sendTimeout = defaultSendTimeout;
  // The longest wait for the final response head, and then between body reads.
  std::optional<Duration> receiveTimeout = defaultReceiveTimeout;
  // How long a keep-alive connection may sit idle in the pool.
  Duration idleTimeout = std::chrono::seconds(15);
  // Tunnel every connection of the default factory through this proxy.
  std::optional<HttpProxy> proxy;
  // Where new connections come from; empty: connection_factory::direct
  // (with `proxy`). A factory of its own ignores `proxy`.
  ConnectionFactory connectionFactory;
  // Statuses that count as success; others fail as bad responses carrying
  // the response. Empty: 200-299. Redirects are never followed: a 3xx is
  // handed back (as a response, when accepted here).
  std::function<bool(int status)> acceptStatus;
  // A body read whole larger than this fails (downloads into a file have no limit).
  std::size_t maxBodyBytes = 64u << 20;
  // Bytes of a response kept unparsed at once: the head (at most 8 KiB),
  // a chunk-size line or the trailer must fit, else it is a bad response.
  static constexpr std::size_t maxBufferedBytes = 16u << 10;
};

// HTTP/1.1 client with keep-alive connections pooled per origin. Every
// failure is an HttpError with its kind. The backend client's interceptors
// wrap send(): they see the request before and the response or error after
// it, and re-send by calling send() again.
//
// Lives on one engine loop; create() it, since running requests hold it.
class HttpClient : public std::enable_shared_from_this<HttpClient> {
 public:
  static std::shared_ptr<HttpClient> create(Executor executor, asio::ssl::context& tls,
                                            HttpClientOptions options = {},
                                            Clock& clock = Clock::system());
  ~HttpClient();

  // Sends the request and reads the whole response.
  Task<HttpResponse> send(HttpRequest request);

  // Sends the request and writes an accepted response's body to `path`
  // (truncated first) as it arrives, reporting progress after each write.
  // The returned response has an empty body. On failure the file holds what
  // had arrived; the caller deletes it.
  Task<HttpResponse> download(HttpRequest request, std::string path, HttpProgress onProgress = {});

  // Stops the client: idle connections close and new requests fail.
  // Forcibly also ends what runs now: pending connects are cancelled through
  // their factory's cancel action and requests in flight fail with `cancel`.
  void close(bool force = false);
  bool isClosed() const noexcept { return _closed; }

  std::size_t idleConnectionCount() const { return _pool.idleCount(); }
  const HttpClientOptions& options() const noexcept { return _options; }

 private:
  struct ConnectWait;
  struct Attempt;
  struct Exchange;

  HttpClient(Executor executor, asio::ssl::context& tls, HttpClientOptions options, Clock& clock);

  // `self` keeps the client for the whole request; `file`: download there.
  Task<HttpResponse> _run(std::shared_ptr<HttpClient> self, HttpRequest request, std::optional<std::string> file,
                          HttpProgress onProgress);
  Task<std::unique_ptr<HttpStream>> _connect(const HttpOrigin& origin, const HttpRequest& request);
  Task<HttpResponse> _exchange(HttpStream& stream, const HttpTarget& target, const HttpRequest& request,
                               std::string* path, const HttpProgress& onProgress, Attempt& attempt);
  bool _accepts(int status) const;
  std::unique_ptr<IoWatchdog> _lendWatchdog();
  void _takeBackWatchdog(std::unique_ptr<IoWatchdog> watchdog);

  Executor _executor;
  Clock& _clock;
  HttpClientOptions _options;
  ConnectionPool _pool;
  bool _closed = false;
  std::set<std::shared_ptr<ConnectWait>> _pendingConnects;
  // Few at a time, so a vector: no node per request.
  std::vector<Exchange*> _inFlight;
  // Watchdogs of finished exchanges, each lent to one exchange at a time.
  std::vector<std::unique_ptr<IoWatchdog>> _spareWatchdogs;
};

}  // namespace talpex
