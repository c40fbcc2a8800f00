#include "app/core/api/http/http_client.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "app/core/api/http/download_file.h"
#include "app/core/api/http/io_watchdog.h"
#include "app/core/api/http/tls_socket.h"
#include "app/core/runtime/spawn.h"

namespace talpex {

namespace {

namespace http = boost::beast::http;
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

long long millis(Duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// Why the client itself ended an operation.
enum class Abort { none, timeout, bodyTimeout, cancelled, closed };

HttpError abortError(Abort abort) {
  if (abort == Abort::closed) return HttpError(HttpErrorKind::cancel, "The HTTP client was closed");
  return HttpError(HttpErrorKind::cancel, "The request was cancelled");
}

// A failure that the factory reported, as the backend client classifies it.
HttpError mapConnectFailure(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const HttpError& e) {
    return e;
  } catch (const BadCertificateError& e) {
    return HttpError(HttpErrorKind::badCertificate, e.text());
  } catch (const CancelledError& e) {
    return HttpError(HttpErrorKind::cancel, e.text());
  } catch (const SocketError& e) {
    const bool timedOut = e.message().find("timed out") != std::string::npos;
    return HttpError(timedOut ? HttpErrorKind::connectTimeout : HttpErrorKind::connectionError, e.text());
  } catch (const std::exception& e) {
    return HttpError(HttpErrorKind::unknown, errors::describe(e));
  } catch (...) {
    return HttpError(HttpErrorKind::unknown, "unknown failure of the connection factory");
  }
}

std::string hostHeader(const HttpOrigin& origin) {
  const bool v6 = origin.host.find(':') != std::string::npos;
  std::string host = v6 ? "[" + origin.host + "]" : origin.host;
  const bool defaultPort = origin.port == (origin.isTls() ? 443 : 80);
  return defaultPort ? host : host + ":" + std::to_string(origin.port);
}

}  // namespace

// What one request on one connection got to, for the repeat rule, the pool
// and HttpError::requestSent.
struct HttpClient::Attempt {
  bool reused = false;        // the connection came from the pool
  std::size_t written = 0;    // request bytes the connection took
  bool answered = false;      // a byte of an answer arrived
  bool closedByPeer = false;  // the connection ended with an orderly close
  bool keepAlive = false;     // it may carry the next request

  // Whether the failed request may go out once more on a new connection.
  // Only a pooled connection that broke before any answer qualifies.
  // Idempotent methods may then always arrive twice; other methods only
  // when none of the request was written, or when the server closed the
  // kept-alive connection in order just as the request went out (it dropped
  // an idle connection unread: the keep-alive race). A reset is not taken
  // for that race: the server may have read the request first.
  bool safeToRepeat(const HttpError& error, bool idempotent) const {
    if (!reused || answered || error.kind() != HttpErrorKind::connectionError) return false;
    return idempotent || written == 0 || closedByPeer;
  }
};

// One new connection the client waits for: settled by the factory's result
// or by the client giving up (time-out, cancel token, forced close).
struct HttpClient::_ConnectWait {
  Executor executor;
  std::function<void()> cancel;
  bool settled = false;
  Abort abort = Abort::none;
  std::unique_ptr<HttpStream> stream;
  std::exception_ptr error;
  std::function<void()> waiter;

  void wake() {
    if (!waiter) return;
    auto w = std::move(waiter);
    waiter = nullptr;
    w();
  }
  void giveUp(Abort why) {
    if (settled) return;
    settled = true;
    abort = why;
    if (auto c = std::move(cancel)) c();
    wake();
  }
  template <typename Token>
  auto asyncWait(Token&& token) {
    return asio::async_initiate<Token, void()>(
        [this](auto handler) {
          auto shared = std::make_shared<decltype(handler)>(std::move(handler));
          auto ex = asio::get_associated_executor(*shared, executor);
          // A caller that cancels its own wait (a race of send() against a
          // timer) gives up on the connection like a cancel token would.
          auto slot = asio::get_associated_cancellation_slot(*shared);
          if (slot.is_connected()) slot.assign([this](asio::cancellation_type) { giveUp(Abort::cancelled); });
          waiter = [shared, ex, slot]() mutable {
            if (slot.is_connected()) slot.clear();
            asio::post(ex, [shared]() mutable { std::move(*shared)(); });
          };
          if (settled) wake();
        },
        token);
  }
};

// A request on its connection, for the forced close and the cancel token.
struct HttpClient::_Exchange {
  HttpStream* stream = nullptr;
  Abort abort = Abort::none;
  void end(Abort why) {
    if (abort != Abort::none) return;
    abort = why;
    stream->close();
  }
};

namespace {

// Runs the factory's socket future on its own, so that a client that gave up
// does not wait for it; a late socket is destroyed here.
Task<void> runFactory(std::shared_ptr<HttpClient::_ConnectWait> wait,
                      Task<std::unique_ptr<HttpStream>> task) {
  std::unique_ptr<HttpStream> stream;
  std::exception_ptr error;
  try {
    stream = co_await std::move(task);
  } catch (...) {
    error = std::current_exception();
  }
  if (wait->settled) {
    if (stream) stream->close();
    co_return;
  }
  wait->settled = true;
  wait->cancel = nullptr;
  wait->stream = std::move(stream);
  wait->error = error;
  wait->wake();
}

}  // namespace

std::shared_ptr<HttpClient> HttpClient::create(Executor executor, asio::ssl::context& tls,
                                               HttpClientOptions options, Clock& clock) {
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(executor), tls, std::move(options), clock));
}

HttpClient::HttpClient(Executor executor, asio::ssl::context& tls, HttpClientOptions options, Clock& clock)
    : _executor(executor), _clock(clock), _options(std::move(options)),
      _pool(clock, executor, _options.idleTimeout) {
  if (!_options.connectionFactory) {
    _options.connectionFactory = connection_factory::direct(executor, tls, _options.proxy);
  }
}

HttpClient::~HttpClient() { _pool.closeAll(); }

void HttpClient::close(bool force) {
  _closed = true;
  _pool.closeAll();
  if (!force) return;
  auto pending = _pendingConnects;
  for (auto& wait : pending) wait->giveUp(Abort::closed);
  auto inFlight = _inFlight;
  for (auto* exchange : inFlight) exchange->end(Abort::closed);
}

bool HttpClient::_accepts(int status) const {
  if (_options.acceptStatus) return _options.acceptStatus(status);
  return status >= 200 && status < 300;
}

Task<HttpResponse> HttpClient::send(HttpRequest request) {
  auto self = shared_from_this();
  co_return co_await _run(std::move(request), nullptr, {});
}

Task<HttpResponse> HttpClient::download(HttpRequest request, std::string path, HttpProgress onProgress) {
  auto self = shared_from_this();
  co_return co_await _run(std::move(request), &path, std::move(onProgress));
}

Task<HttpResponse> HttpClient::_run(HttpRequest request, std::string* path, HttpProgress onProgress) {
  HttpTarget target;
  try {
    target = http_request::parseUrl(request.url);
  } catch (const Error& e) {
    throw HttpError(HttpErrorKind::unknown, e.text());
  }
  const auto& m = request.method;
  const bool idempotent = m == "GET" || m == "HEAD" || m == "PUT" || m == "DELETE" || m == "OPTIONS";
  // A pooled connection may have been closed by the server just as the
  // request went out; then the request may go out once more on a new
  // connection (safeToRepeat).
  for (int round = 0;; ++round) {
    if (_closed) throw abortError(Abort::closed);
    if (request.cancelToken && request.cancelToken->isCancelled()) throw abortError(Abort::cancelled);
    auto stream = round == 0 ? _pool.take(target.origin) : nullptr;
    Attempt attempt;
    attempt.reused = stream != nullptr;
    if (!stream) stream = co_await _connect(target.origin, request);
    // Whatever ends this exchange names the connection's route.
    const std::string tag = stream->tag();
    try {
      auto response = co_await _exchange(*stream, target, request, path, onProgress, attempt);
      response.connectionTag = tag;
      if (attempt.keepAlive && !_closed) {
        _pool.put(target.origin, std::move(stream));
      } else {
        stream->close();
      }
      if (!_accepts(response.status)) {
        const auto status = response.status;
        HttpError error(HttpErrorKind::badResponse,
                        "The request to " + target.origin.authority() + " answered status " +
                            std::to_string(status) + " " + response.reason,
                        std::move(response));
        error.setConnectionTag(tag);
        throw error;
      }
      co_return response;
    } catch (const HttpError& e) {
      if (stream) stream->close();
      if (!attempt.safeToRepeat(e, idempotent)) {
        HttpError failed = e;
        if (failed.connectionTag().empty()) failed.setConnectionTag(tag);
        failed.setRequestSent(attempt.written > 0);
        throw failed;
      }
    }
  }
}

Task<std::unique_ptr<HttpStream>> HttpClient::_connect(const HttpOrigin& origin, const HttpRequest& request) {
  std::optional<PendingConnection> made;
  try {
    made.emplace(_options.connectionFactory(origin));
  } catch (...) {
    throw mapConnectFailure(std::current_exception());
  }
  auto& pending = *made;
  auto wait = std::make_shared<_ConnectWait>();
  wait->executor = _executor;
  wait->cancel = std::move(pending.cancel);
  _pendingConnects.insert(wait);
  spawn::start(_executor, runFactory(wait, std::move(pending.stream)));

  const auto limit = request.connectTimeout ? request.connectTimeout : _options.connectTimeout;
  IoWatchdog watchdog(_clock, _executor);
  if (limit) watchdog.arm(*limit, [wait] { wait->giveUp(Abort::timeout); });
  std::uint64_t listener = 0;
  if (request.cancelToken) listener = request.cancelToken->addListener([wait] { wait->giveUp(Abort::cancelled); });

  co_await wait->asyncWait(asio::use_awaitable);
  watchdog.disarm();
  if (request.cancelToken) request.cancelToken->removeListener(listener);
  _pendingConnects.erase(wait);

  if (wait->abort == Abort::timeout) {
    throw HttpError(HttpErrorKind::connectTimeout,
                    "Connecting to " + origin.authority() + " timed out after " + std::to_string(millis(*limit)) + " ms");
  }
  if (wait->abort != Abort::none) throw abortError(wait->abort);
  if (wait->error) throw mapConnectFailure(wait->error);
  if (!wait->stream) throw HttpError(HttpErrorKind::unknown, "The connection factory gave no socket");
  if (wait->stream->isTls() != origin.isTls()) {
    wait->stream->close();
    throw HttpError(HttpErrorKind::unknown, "The connection factory gave a socket of the wrong kind for " + origin.key());
  }
  co_return std::move(wait->stream);
}

Task<HttpResponse> HttpClient::_exchange(HttpStream& stream, const HttpTarget& target, const HttpRequest& request,
                                         std::string* path, const HttpProgress& onProgress, Attempt& attempt) {
  _Exchange exchange{&stream};
  _inFlight.insert(&exchange);
  std::uint64_t listener = 0;
  if (request.cancelToken) {
    listener = request.cancelToken->addListener([&exchange] { exchange.end(Abort::cancelled); });
  }
  struct Cleanup {
    HttpClient* client;
    _Exchange* exchange;
    const HttpRequest& request;
    std::uint64_t listener;
    ~Cleanup() {
      client->_inFlight.erase(exchange);
      if (request.cancelToken) request.cancelToken->removeListener(listener);
    }
  } cleanup{this, &exchange, request, listener};

  IoWatchdog watchdog(_clock, _executor);
  const auto sendLimit = request.sendTimeout ? request.sendTimeout : _options.sendTimeout;
  const auto receiveLimit = request.receiveTimeout ? request.receiveTimeout : _options.receiveTimeout;
  auto armReceive = [&] {
    if (receiveLimit) watchdog.arm(*receiveLimit, [&exchange] { exchange.end(Abort::timeout); });
  };

  // Every failure of this exchange, classified.
  auto fail = [&](boost::system::error_code ec, bool sending, bool receivedAny) -> HttpError {
    if (exchange.abort == Abort::bodyTimeout) {
      return HttpError(HttpErrorKind::receiveTimeout, "Receiving the body from " + target.origin.authority() +
                                                          " took longer than " +
                                                          std::to_string(millis(*request.bodyTimeout)) + " ms");
    }
    if (exchange.abort == Abort::timeout) {
      const auto limit = sending ? *sendLimit : *receiveLimit;
      return HttpError(sending ? HttpErrorKind::sendTimeout : HttpErrorKind::receiveTimeout,
                       std::string(sending ? "Sending to " : "Receiving from ") + target.origin.authority() +
                           " timed out after " + std::to_string(millis(limit)) + " ms");
    }
    if (exchange.abort != Abort::none) return abortError(exchange.abort);
    attempt.answered = receivedAny;
    if (ec == http::error::partial_message || ec == http::error::end_of_stream || ec == asio::error::eof ||
        ec == asio::ssl::error::stream_truncated) {
      attempt.closedByPeer = true;
      return HttpError(HttpErrorKind::connectionError,
                       "Connection closed before full response from " + target.origin.authority() + " was received");
    }
    if (ec.category() == http::make_error_code(http::error::bad_version).category()) {
      attempt.answered = true;
      return HttpError(HttpErrorKind::badResponse,
                       "Invalid HTTP response from " + target.origin.authority() + ": " + ec.message());
    }
    return HttpError(HttpErrorKind::connectionError,
                     "Connection error with " + target.origin.authority() + ": " + ec.message());
  };

  http::request<http::string_body> out;
  out.method_string(request.method);
  out.target(target.pathAndQuery);
  out.version(11);
  out.set(http::field::host, hostHeader(target.origin));
  for (const auto& [name, value] : request.headers) out.set(name, value);
  out.body() = request.body;
  const auto& m = request.method;
  if (!request.body.empty() || m == "POST" || m == "PUT" || m == "PATCH") out.prepare_payload();

  // The send limit is the longest the socket may take to accept more of
  // the request, so it is re-armed after every write.
  http::request_serializer<http::string_body> serializer(out);
  while (!serializer.is_done()) {
    if (sendLimit) watchdog.arm(*sendLimit, [&exchange] { exchange.end(Abort::timeout); });
    auto [writeError, written] = co_await http::async_write_some(stream, serializer, kTuple);
    attempt.written += written;
    if (writeError) {
      watchdog.disarm();
      throw fail(writeError, true, false);
    }
  }
  watchdog.disarm();

  boost::beast::flat_buffer buffer;
  http::response_parser<http::buffer_body> parser;
  parser.body_limit(boost::none);
  if (m == "HEAD") parser.skip(true);
  armReceive();
  auto [headError, headBytes] = co_await http::async_read_header(stream, buffer, parser, kTuple);
  if (headError) {
    watchdog.disarm();
    throw fail(headError, false, parser.got_some() || buffer.size() > 0);
  }

  const auto& head = parser.get();
  HttpResponse response;
  response.status = static_cast<int>(head.result_int());
  response.reason = std::string(head.reason());
  for (const auto& field : head) {
    response.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  // The whole body has its own limit, apart from the wait between reads.
  IoWatchdog bodyWatchdog(_clock, _executor);
  if (request.bodyTimeout) bodyWatchdog.arm(*request.bodyTimeout, [&exchange] { exchange.end(Abort::bodyTimeout); });
  const std::int64_t total = parser.content_length() ? static_cast<std::int64_t>(*parser.content_length()) : -1;
  const bool toFile = path && _accepts(response.status);
  DownloadFile file;
  if (toFile) {
    if (!file.open(*path)) {
      watchdog.disarm();
      throw HttpError(HttpErrorKind::unknown, "Cannot open " + *path + " for writing");
    }
  }

  std::int64_t received = 0;
  char chunk[16384];
  while (!parser.is_done()) {
    parser.get().body().data = chunk;
    parser.get().body().size = sizeof chunk;
    auto [bodyError, n] = co_await http::async_read_some(stream, buffer, parser, kTuple);
    if (bodyError == http::error::need_buffer) bodyError = {};
    if (bodyError) {
      watchdog.disarm();
      throw fail(bodyError, false, true);
    }
    const std::size_t got = sizeof chunk - parser.get().body().size;
    if (got == 0) continue;
    received += static_cast<std::int64_t>(got);
    if (toFile) {
      if (!file.write(chunk, got)) {
        watchdog.disarm();
        throw HttpError(HttpErrorKind::unknown, "Cannot write " + *path);
      }
      if (onProgress) onProgress(received, total);
      // The progress handler may have cancelled the request.
      if (exchange.abort != Abort::none) {
        watchdog.disarm();
        throw fail({}, false, true);
      }
    } else {
      if (response.body.size() + got > _options.maxBodyBytes) {
        watchdog.disarm();
        throw HttpError(HttpErrorKind::badResponse,
                        "Response body from " + target.origin.authority() + " exceeds " +
                            std::to_string(_options.maxBodyBytes) + " bytes");
      }
      response.body.append(chunk, got);
    }
    armReceive();
  }
  watchdog.disarm();
  if (toFile) {
    if (!file.close()) throw HttpError(HttpErrorKind::unknown, "Cannot write " + *path);
  }
  attempt.keepAlive = parser.get().keep_alive() && buffer.size() == 0;
  co_return response;
}

}  // namespace talpex
