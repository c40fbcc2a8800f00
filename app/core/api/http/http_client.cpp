#include "app/core/api/http/http_client.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <memory_resource>

#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_static_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>

#include "app/core/api/http/download_file.h"
#include "app/core/api/http/io_watchdog.h"
#include "app/core/api/http/tls_socket.h"
#include "app/core/runtime/one_shot_waiter.h"
#include "app/core/runtime/spawn.h"

namespace talpex {

namespace {

namespace http = boost::beast::http;
// The head's fields live in the exchange's own arena (see Exchange::fieldArena).
using Parser = http::response_parser<http::buffer_body, std::pmr::polymorphic_allocator<char>>;

// Why the client itself ended an operation.
enum class Abort { none, timeout, bodyTimeout, cancelled, closed };

// Interim answers (100 Continue, 103 Early Hints) skipped before the final one.
constexpr int kMaxInterimAnswers = 16;
// A request body up to this size goes out in the same write as its head.
constexpr std::size_t kInlineBodyBytes = 16u << 10;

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

void appendHostHeader(std::string& out, const HttpOrigin& origin) {
  const bool v6 = origin.host.find(':') != std::string::npos;
  if (v6) out += '[';
  out += origin.host;
  if (v6) out += ']';
  if (origin.port != (origin.isTls() ? 443 : 80)) {
    out += ':';
    out += std::to_string(origin.port);
  }
}

bool isClose(const boost::system::error_code& ec) {
  return ec == http::error::partial_message || ec == http::error::end_of_stream || ec == asio::error::eof ||
         ec == asio::ssl::error::stream_truncated;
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
struct HttpClient::ConnectWait {
  std::function<void()> cancel;
  bool settled = false;
  Abort abort = Abort::none;
  std::unique_ptr<HttpStream> stream;
  std::exception_ptr error;
  OneShotWaiter waiter;

  void giveUp(Abort why) {
    if (settled) return;
    settled = true;
    abort = why;
    if (auto c = std::move(cancel)) c();
    waiter.wake();
  }

  // Runs the factory's socket future on its own, so that a client that gave
  // up does not wait for it; a late socket is destroyed here.
  static Task<void> run(std::shared_ptr<ConnectWait> wait, Task<std::unique_ptr<HttpStream>> task) {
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
    wait->waiter.wake();
  }
};

// A request on its connection, phase by phase (write, head, body). Registered
// with the client for the forced close and with the cancel token for the
// whole exchange.
struct HttpClient::Exchange {
  enum class Phase { send, receive };

  HttpClient& client;
  HttpStream& stream;
  const HttpTarget& target;
  const HttpRequest& request;
  Attempt& attempt;
  const std::optional<Duration> sendLimit;
  const std::optional<Duration> receiveLimit;
  Abort abort = Abort::none;
  // Lent by the client for the exchange: a watchdog whose timer still runs
  // from an earlier exchange is re-armed without a timer call.
  std::unique_ptr<IoWatchdog> watchdogSlot;
  IoWatchdog& watchdog;
  std::uint64_t listener = 0;

  boost::beast::flat_static_buffer<HttpClientOptions::maxBufferedBytes> buffer;
  // Room for a typical head's fields without a heap allocation per field.
  std::array<std::byte, 2048> fieldSpace;
  std::pmr::monotonic_buffer_resource fieldArena{fieldSpace.data(), fieldSpace.size()};
  std::optional<Parser> parser;
  // Where the parser puts body bytes before they go to the response or file.
  std::array<char, 16384> bodyChunk;

  Exchange(HttpClient& client, HttpStream& stream, const HttpTarget& target, const HttpRequest& request,
           Attempt& attempt)
      : client(client), stream(stream), target(target), request(request), attempt(attempt),
        sendLimit(request.sendTimeout ? request.sendTimeout : client._options.sendTimeout),
        receiveLimit(request.receiveTimeout ? request.receiveTimeout : client._options.receiveTimeout),
        watchdogSlot(client._lendWatchdog()), watchdog(*watchdogSlot) {
    client._inFlight.push_back(this);
    if (request.cancelToken) listener = request.cancelToken->addListener([this] { end(Abort::cancelled); });
  }
  ~Exchange() {
    auto& inFlight = client._inFlight;
    inFlight.erase(std::find(inFlight.begin(), inFlight.end(), this));
    if (request.cancelToken) request.cancelToken->removeListener(listener);
    client._takeBackWatchdog(std::move(watchdogSlot));
  }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  void end(Abort why) {
    if (abort != Abort::none) return;
    abort = why;
    stream.close();
  }

  // The watchdog armed for one phase, renewed after each step of it and
  // disarmed when the phase ends, however it ends.
  class PhaseLimit {
   public:
    PhaseLimit(Exchange& exchange, std::optional<Duration> limit) : _exchange(exchange), _limit(limit) { renew(); }
    ~PhaseLimit() { _exchange.watchdog.disarm(); }
    PhaseLimit(const PhaseLimit&) = delete;
    PhaseLimit& operator=(const PhaseLimit&) = delete;
    void renew() {
      if (_limit) _exchange.watchdog.arm(*_limit, [e = &_exchange] { e->end(Abort::timeout); });
    }

   private:
    Exchange& _exchange;
    std::optional<Duration> _limit;
  };

  // Every failure of a socket operation, classified.
  HttpError fail(boost::system::error_code ec, Phase phase, bool receivedAny) {
    const auto& where = target.origin;
    if (abort == Abort::bodyTimeout) {
      return HttpError(HttpErrorKind::receiveTimeout, "Receiving the body from " + where.authority() +
                                                          " took longer than " +
                                                          std::to_string(toMillis(*request.bodyTimeout)) + " ms");
    }
    if (abort == Abort::timeout) {
      const bool sending = phase == Phase::send;
      return HttpError(sending ? HttpErrorKind::sendTimeout : HttpErrorKind::receiveTimeout,
                       std::string(sending ? "Sending to " : "Receiving from ") + where.authority() +
                           " timed out after " + std::to_string(toMillis(sending ? *sendLimit : *receiveLimit)) +
                           " ms");
    }
    if (abort != Abort::none) return abortError(abort);
    attempt.answered = attempt.answered || receivedAny;
    if (isClose(ec)) {
      attempt.closedByPeer = true;
      return HttpError(HttpErrorKind::connectionError,
                       "Connection closed before full response from " + where.authority() + " was received");
    }
    if (ec.category() == http::make_error_code(http::error::bad_version).category()) {
      attempt.answered = true;
      return HttpError(HttpErrorKind::badResponse, "Invalid HTTP response from " + where.authority() + ": " +
                                                       ec.message());
    }
    return HttpError(HttpErrorKind::connectionError, "Connection error with " + where.authority() + ": " +
                                                         ec.message());
  }

  std::string head() const {
    const auto& method = request.method;
    std::string out;
    out.reserve(64 + target.pathAndQuery.size() + target.origin.host.size());
    out += method;
    out += ' ';
    out += target.pathAndQuery;
    out += " HTTP/1.1\r\nHost: ";
    // A Host header of the caller's replaces ours, and a later header the
    // earlier one of the same name.
    const auto& headers = request.headers;
    auto last = [&](std::size_t i) {
      for (std::size_t j = i + 1; j < headers.size(); ++j) {
        if (boost::beast::iequals(headers[j].first, headers[i].first)) return false;
      }
      return true;
    };
    const bool sized = !request.body.empty() || method == "POST" || method == "PUT" || method == "PATCH";
    bool hostGiven = false;
    for (std::size_t i = 0; i < headers.size(); ++i) {
      if (boost::beast::iequals(headers[i].first, "host") && last(i)) {
        out += headers[i].second;
        hostGiven = true;
      }
    }
    if (!hostGiven) appendHostHeader(out, target.origin);
    out += "\r\n";
    for (std::size_t i = 0; i < headers.size(); ++i) {
      const auto& [name, value] = headers[i];
      if (boost::beast::iequals(name, "host") || !last(i)) continue;
      // The length is ours whenever a body is framed.
      if (sized && (boost::beast::iequals(name, "content-length") ||
                    boost::beast::iequals(name, "transfer-encoding"))) {
        continue;
      }
      out += name;
      out += ": ";
      out += value;
      out += "\r\n";
    }
    if (sized) {
      out += "Content-Length: ";
      out += std::to_string(request.body.size());
      out += "\r\n";
    }
    out += "\r\n";
    return out;
  }

  // The send limit is the longest the socket may take to accept more of the
  // request, so it is renewed before every write.
  Task<void> write() {
    std::string bytes = head();
    const bool inlineBody = request.body.size() <= kInlineBodyBytes;
    if (inlineBody) bytes += request.body;
    PhaseLimit limit(*this, sendLimit);
    const std::array<asio::const_buffer, 2> buffers{
        asio::buffer(bytes), inlineBody ? asio::const_buffer() : asio::buffer(request.body)};
    auto renewing = [&limit](const boost::system::error_code& ec, std::size_t) -> std::size_t {
      if (ec) return 0;
      limit.renew();
      return 65536;
    };
    auto [ec, written] = co_await asio::async_write(stream, buffers, renewing, kTuple);
    attempt.written = written;
    if (ec) throw fail(ec, Phase::send, false);
  }

  void newParser() {
    parser.emplace(std::piecewise_construct, std::make_tuple(),
                   std::make_tuple(std::pmr::polymorphic_allocator<char>(&fieldArena)));
    parser->body_limit(boost::none);
    if (request.method == "HEAD") parser->skip(true);
  }

  // Reads up to the final head; interim 1xx answers are read and dropped
  // (101 is never asked for and ends the exchange as it is).
  Task<HttpResponse> readHead() {
    PhaseLimit limit(*this, receiveLimit);
    for (int interim = 0;; ++interim) {
      newParser();
      auto [ec, n] = co_await http::async_read_header(stream, buffer, *parser, kTuple);
      if (ec) throw fail(ec, Phase::receive, parser->got_some() || buffer.size() > 0);
      const unsigned status = parser->get().result_int();
      // Three digits from "000" up parse; below 100 is no status at all.
      if (status < 100) {
        attempt.answered = true;
        throw HttpError(HttpErrorKind::badResponse, "Invalid HTTP response from " + target.origin.authority() +
                                                        ": status " + std::to_string(status));
      }
      if (status >= 200 || status == 101) break;
      attempt.answered = true;
      if (interim == kMaxInterimAnswers) {
        throw HttpError(HttpErrorKind::badResponse,
                        "Too many interim answers from " + target.origin.authority());
      }
    }
    const auto& fields = parser->get();
    HttpResponse response;
    response.status = static_cast<int>(fields.result_int());
    response.reason = std::string(fields.reason());
    response.headers.reserve(static_cast<std::size_t>(std::distance(fields.begin(), fields.end())));
    for (const auto& field : fields) {
      response.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    co_return response;
  }

  // Reads the body into `response` or, when `file` is set, into the file.
  Task<void> readBody(HttpResponse& response, DownloadFile* file, const std::string* path,
                      const HttpProgress& onProgress) {
    // The whole body has its own limit, apart from the wait between reads.
    IoWatchdog bodyWatchdog(client._clock, client._executor);
    if (request.bodyTimeout) bodyWatchdog.arm(*request.bodyTimeout, [this] { end(Abort::bodyTimeout); });
    PhaseLimit limit(*this, receiveLimit);
    const auto length = parser->content_length();
    const std::int64_t total = length ? static_cast<std::int64_t>(*length) : -1;
    const std::size_t maxBody = client._options.maxBodyBytes;
    if (!file && length && *length <= maxBody) response.body.reserve(static_cast<std::size_t>(*length));
    std::int64_t received = 0;
    char* const chunk = bodyChunk.data();
    while (!parser->is_done()) {
      parser->get().body().data = chunk;
      parser->get().body().size = bodyChunk.size();
      // Bytes the buffer already holds (the head's read often brings the
      // whole body) are parsed at once, without a round through the loop.
      boost::system::error_code ec;
      std::size_t used = 0;
      if (buffer.size() > 0) {
        used = parser->put(buffer.data(), ec);
        buffer.consume(used);
        if (ec == http::error::need_more) ec = {};
      }
      if (used == 0 && !ec) {
        auto [readError, n] = co_await http::async_read_some(stream, buffer, *parser, kTuple);
        ec = readError;
      }
      if (ec == http::error::need_buffer) ec = {};
      if (ec) throw fail(ec, Phase::receive, true);
      const std::size_t got = bodyChunk.size() - parser->get().body().size;
      limit.renew();
      if (got == 0) continue;
      received += static_cast<std::int64_t>(got);
      if (file) {
        if (!file->write(chunk, got)) throw HttpError(HttpErrorKind::unknown, "Cannot write " + *path);
        if (onProgress) onProgress(received, total);
        // The progress handler may have cancelled the request.
        if (abort != Abort::none) throw fail({}, Phase::receive, true);
        continue;
      }
      if (response.body.size() + got > maxBody) {
        throw HttpError(HttpErrorKind::badResponse, "Response body from " + target.origin.authority() +
                                                        " exceeds " + std::to_string(maxBody) + " bytes");
      }
      response.body.append(chunk, got);
    }
    // A connection that switched protocols (101, never asked for) carries no more HTTP.
    attempt.keepAlive = parser->get().keep_alive() && buffer.size() == 0 && response.status != 101;
  }
};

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

std::unique_ptr<IoWatchdog> HttpClient::_lendWatchdog() {
  if (_spareWatchdogs.empty()) return std::make_unique<IoWatchdog>(_clock, _executor);
  auto watchdog = std::move(_spareWatchdogs.back());
  _spareWatchdogs.pop_back();
  return watchdog;
}

void HttpClient::_takeBackWatchdog(std::unique_ptr<IoWatchdog> watchdog) {
  watchdog->disarm();
  // Never a fired one: its timer has stopped, and fired() would stay true.
  if (!watchdog->fired()) _spareWatchdogs.push_back(std::move(watchdog));
}

bool HttpClient::_accepts(int status) const {
  if (_options.acceptStatus) return _options.acceptStatus(status);
  return status >= 200 && status < 300;
}

// Not coroutines themselves: the request's one frame is _run's, which holds
// the client.
Task<HttpResponse> HttpClient::send(HttpRequest request) {
  return _run(shared_from_this(), std::move(request), std::nullopt, {});
}

Task<HttpResponse> HttpClient::download(HttpRequest request, std::string path, HttpProgress onProgress) {
  return _run(shared_from_this(), std::move(request), std::move(path), std::move(onProgress));
}

Task<HttpResponse> HttpClient::_run([[maybe_unused]] std::shared_ptr<HttpClient> self, HttpRequest request,
                                    std::optional<std::string> file, HttpProgress onProgress) {
  std::string* const path = file ? &*file : nullptr;
  HttpTarget target;
  try {
    target = http_request::parseUrl(request.url);
    http_request::checkRequest(request);
  } catch (const Error& e) {
    throw HttpError(HttpErrorKind::unknown, e.text());
  }
  const auto& m = request.method;
  const bool idempotent = m == "GET" || m == "HEAD" || m == "PUT" || m == "DELETE" || m == "OPTIONS";
  // A pooled connection may have been closed by the server just as the
  // request went out; then the request may go out once more on a new
  // connection (Attempt::safeToRepeat).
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
        // The text is made before the response moves into the error.
        std::string message = "The request to " + target.origin.authority() + " answered status " +
                              std::to_string(response.status) + " " + response.reason;
        throw HttpError(HttpErrorKind::badResponse, std::move(message), std::move(response));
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
  auto wait = std::make_shared<ConnectWait>();
  wait->cancel = std::move(pending.cancel);
  _pendingConnects.insert(wait);
  spawn::start(_executor, ConnectWait::run(wait, std::move(pending.stream)));

  const auto limit = request.connectTimeout ? request.connectTimeout : _options.connectTimeout;
  IoWatchdog watchdog(_clock, _executor);
  if (limit) watchdog.arm(*limit, [wait] { wait->giveUp(Abort::timeout); });
  std::uint64_t listener = 0;
  if (request.cancelToken) listener = request.cancelToken->addListener([wait] { wait->giveUp(Abort::cancelled); });

  // A caller that cancels its own wait (a race of send() against a timer)
  // gives up on the connection like a cancel token would.
  // Made first and awaited by name (the g++ 12 rule on temporaries).
  std::function<void()> onCancelled = [wait] { wait->giveUp(Abort::cancelled); };
  auto settled = wait->waiter.wait(_executor, asio::use_awaitable, std::move(onCancelled));
  co_await std::move(settled);
  watchdog.disarm();
  if (request.cancelToken) request.cancelToken->removeListener(listener);
  _pendingConnects.erase(wait);

  if (wait->abort == Abort::timeout) {
    throw HttpError(HttpErrorKind::connectTimeout, "Connecting to " + origin.authority() + " timed out after " +
                                                       std::to_string(toMillis(*limit)) + " ms");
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
  Exchange exchange(*this, stream, target, request, attempt);
  auto write = exchange.write();
  co_await std::move(write);
  auto readHead = exchange.readHead();
  HttpResponse response = co_await std::move(readHead);

  DownloadFile file;
  const bool toFile = path && _accepts(response.status);
  if (toFile && !file.open(*path)) {
    throw HttpError(HttpErrorKind::unknown, "Cannot open " + *path + " for writing");
  }
  auto readBody = exchange.readBody(response, toFile ? &file : nullptr, path, onProgress);
  co_await std::move(readBody);
  if (toFile && !file.close()) throw HttpError(HttpErrorKind::unknown, "Cannot write " + *path);
  co_return response;
}

}  // namespace talpex
