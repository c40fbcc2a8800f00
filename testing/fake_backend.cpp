/*
 * Runs an HTTPS server on its own thread that gives clients scripted answers and records what they
 * sent. A coroutine per listening address accepts connections, and another per connection does the
 * TLS handshake, then reads a request, records it, picks a reply and writes it out, damaged or
 * delayed when the reply asks for that. A queued reply wins over the device and token checks,
 * which come before the routes, then the built-in endpoints, then a 404. Scripts, accounts, tokens
 * and recorded requests are shared with the test's threads under `_mutex`. The set of open
 * sessions has no lock: it belongs to the server thread until that thread is joined.
 */
#include "testing/fake_backend.h"

#include <openssl/ssl.h>
#include <unistd.h>

#include <future>
#include <sstream>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

#include "app/core/runtime/base64.h"
#include "app/core/runtime/errors.h"
#include "testing/free_port.h"
#include "testing/temp_dir.h"

namespace talpex::testkit {

namespace {

namespace http = boost::beast::http;
using boost::asio::ip::tcp;
// Makes an awaited operation hand back its error code in a tuple instead of throwing, so that a
// client hanging up is an ordinary branch.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
// above 127 are where char is signed.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Turns "a%2Fb" into "a/b". A '%' without two hex digits after it is kept as it stands, and '+' is
// not turned into a space.
std::string percentDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Keeps empty segments: "/a/b" gives "", "a", "b" and "/a/" gives "", "a", "". A trailing slash
// therefore changes the count, and with it whether a pattern matches.
std::vector<std::string> segments(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto end = path.find('/', start);
    out.emplace_back(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

// Compares segment by segment, so a parameter never spans a slash. Pattern "/items/{id}" with path
// "/items/a%2Fb" gives id = "a/b", because decoding comes after the split. Literal segments are
// compared undecoded, and an empty value does not match a parameter.
std::optional<FakeBackend::Params> match(const std::string& pattern, const std::string& path) {
  const auto want = segments(pattern);
  const auto got = segments(path);
  if (want.size() != got.size()) return std::nullopt;
  FakeBackend::Params params;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const auto& w = want[i];
    if (w.size() > 2 && w.front() == '{' && w.back() == '}') {
      if (got[i].empty()) return std::nullopt;
      params[w.substr(1, w.size() - 2)] = percentDecode(got[i]);
    } else if (w != got[i]) {
      return std::nullopt;
    }
  }
  return params;
}

// Paths that _answer leaves out of the revoked-device check.
bool isEdgePath(std::string_view path) {
  return path == "/config/edge-ips" || path == "/status" || path == "/config/telemetry" ||
         path == "/config/node-telemetry";
}

// Content-Length is the size of the whole body even when _serve sends only half of it; that is how
// the client can tell a cut or stalled body from a complete one.
std::string head(const FakeBackend::Reply& reply) {
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                    std::string(http::obsolete_reason(static_cast<http::status>(reply.status))) + "\r\n";
  for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
  if (reply.sendLength) out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  out += reply.keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  out += "\r\n";
  return out;
}

}  // namespace

// One accepted connection. The coroutine serving it and the `_sessions` set share ownership, so
// dropConnections can reach it while it is being served.
struct FakeBackend::ClientSession {
  explicit ClientSession(tcp::socket socket, asio::ssl::context& tls) : stream(std::move(socket), tls) {}
  asio::ssl::stream<tcp::socket> stream;
  std::string localAddress;
  int number = 0;

  // Closes the TCP socket without a TLS shutdown. Operations pending on the socket then finish
  // with an error, which ends a _serve that was waiting for a request.
  void close() {
    boost::system::error_code ignored;
    stream.lowest_layer().close(ignored);
  }
  // Linger with a zero timeout makes the close abort the connection, so the peer gets a TCP reset
  // instead of an orderly end.
  void reset() {
    boost::system::error_code ignored;
    stream.lowest_layer().set_option(asio::socket_base::linger(true, 0), ignored);
    stream.lowest_layer().close(ignored);
  }
  // Takes the bytes by value so that they live in the coroutine frame for as long as async_write
  // refers to them. A failed write throws, which ends _serve and with it the session.
  Task<void> write(std::string bytes) {
    auto [ec, n] = co_await asio::async_write(stream, asio::buffer(bytes), kTuple);
    if (ec) throw boost::system::system_error(ec);
  }
  Task<void> pause(std::chrono::milliseconds d) {
    asio::steady_timer timer(stream.get_executor());
    timer.expires_after(d);
    co_await timer.async_wait(kTuple);
  }
  // Waits on a timer that in practice never fires. Closing the socket does not wake it, so a held
  // session stays in `_sessions` until the server is torn down.
  Task<void> hold() {
    asio::steady_timer timer(stream.get_executor(), asio::steady_timer::time_point::max());
    co_await timer.async_wait(kTuple);
  }
};

// --- Request and Reply -------------------------------------------------------

std::optional<std::string> FakeBackend::Request::header(std::string_view name) const {
  const auto wanted = lower(name);
  for (const auto& [key, value] : headers) {
    if (lower(key) == wanted) return value;
  }
  return std::nullopt;
}

Json FakeBackend::Request::json() const { return json_read::parse(body); }

FakeBackend::Reply& FakeBackend::Reply::withHeader(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}
// The gate is waited for before any fault is applied, so it can be combined with one: a gated
// reset happens only once the gate opens.
FakeBackend::Reply& FakeBackend::Reply::after(std::shared_ptr<Gate> g) {
  gate = std::move(g);
  return *this;
}
// A reply has a single fault; of several calls to these setters the last one counts.
FakeBackend::Reply& FakeBackend::Reply::hold() {
  fault = Fault::hold;
  return *this;
}
FakeBackend::Reply& FakeBackend::Reply::closeAfterRequest() {
  fault = Fault::closeAfterRequest;
  return *this;
}
FakeBackend::Reply& FakeBackend::Reply::resetAfterRequest() {
  fault = Fault::resetAfterRequest;
  return *this;
}
FakeBackend::Reply& FakeBackend::Reply::resetMidBody() {
  fault = Fault::resetMidBody;
  return *this;
}
FakeBackend::Reply& FakeBackend::Reply::stallBody() {
  fault = Fault::stallBody;
  return *this;
}
FakeBackend::Reply& FakeBackend::Reply::dripBody(std::chrono::milliseconds interval) {
  fault = Fault::dripBody;
  dripInterval = interval;
  return *this;
}
FakeBackend::Reply& FakeBackend::Reply::closing() {
  keepAlive = false;
  return *this;
}

// Writes the chunk framing into the body itself: 1300 bytes become chunks of 512, 512 and 276
// bytes, with the sizes written as "200", "200" and "114" in hex. Body faults afterwards work on
// the framed bytes, so half a body is half of the framed text. Calling it twice would frame the
// framing.
FakeBackend::Reply& FakeBackend::Reply::withoutLength() {
  static constexpr std::size_t kChunk = 512;
  std::string chunked;
  for (std::size_t at = 0; at < body.size(); at += kChunk) {
    const std::string part = body.substr(at, kChunk);
    std::ostringstream size;
    size << std::hex << part.size();
    chunked += size.str() + "\r\n" + part + "\r\n";
  }
  // The zero-sized chunk ends the body; an empty body consists of it alone.
  chunked += "0\r\n\r\n";
  body = std::move(chunked);
  headers.emplace_back("Transfer-Encoding", "chunked");
  sendLength = false;
  return *this;
}

// `code` goes into the JSON and `httpStatus` on the status line, independently: envelope(404, "x")
// arrives as HTTP 200 with code 404 in the body.
FakeBackend::Reply FakeBackend::envelope(int code, std::string message, Json data, int httpStatus) {
  Json body = Json::object();
  body["code"] = code;
  body["message"] = std::move(message);
  body["data"] = std::move(data);
  return raw(httpStatus, "application/json; charset=utf-8", body.dump());
}

// Unlike an envelope, this uses one number for both the status line and `code`, and has no "data".
FakeBackend::Reply FakeBackend::error(int httpStatus, std::string errorCode, std::string message) {
  Json body = Json::object();
  body["code"] = httpStatus;
  body["errorCode"] = std::move(errorCode);
  body["message"] = std::move(message);
  return raw(httpStatus, "application/json; charset=utf-8", body.dump());
}

FakeBackend::Reply FakeBackend::html(std::string body, int status) {
  return raw(status, "text/html; charset=utf-8", std::move(body));
}

// An empty content type leaves the header out altogether.
FakeBackend::Reply FakeBackend::raw(int status, std::string contentType, std::string body) {
  Reply reply;
  reply.status = status;
  if (!contentType.empty()) reply.headers.emplace_back("Content-Type", std::move(contentType));
  reply.body = std::move(body);
  return reply;
}

// --- Server ------------------------------------------------------------------

FakeBackend::FakeBackend(const TlsFixture& ca) : FakeBackend(ca, Options{}) {}

// Every address is bound and listening before the thread starts, so a client may connect as soon
// as the constructor returns; connections made earlier than the first accept wait in the backlog.
FakeBackend::FakeBackend(const TlsFixture& ca, Options options) {
  // The pid separates test processes and the counter separates instances within one, so that their
  // certificate files do not overwrite each other.
  static std::atomic<int> serial{0};
  // The leaf files live beside the CA's, under a name of this instance.
  const std::string name = "fake-backend-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
  const auto leaf = ca.issue(name, options.dnsNames, options.ipAddresses);
  _tls.use_certificate_chain_file(leaf.certPath);
  _tls.use_private_key_file(leaf.keyPath, asio::ssl::context::pem);

  const auto addresses = options.addresses.empty() ? free_port::sharedAddresses() : options.addresses;
  // One port serves all the addresses, so it has to be free on each of them; a failed bind throws
  // out of the constructor.
  _port = options.port ? options.port : free_port::sharedFreePort();
  for (const auto& address : addresses) {
    const tcp::endpoint endpoint(asio::ip::make_address(address), static_cast<unsigned short>(_port));
    auto acceptor = std::make_unique<tcp::acceptor>(_io);
    acceptor->open(endpoint.protocol());
    acceptor->set_option(tcp::acceptor::reuse_address(true));
    // Keeps an IPv6 listener off the IPv4 side of the port, where a wildcard address would
    // otherwise collide with the IPv4 listeners.
    if (endpoint.address().is_v6()) acceptor->set_option(asio::ip::v6_only(true));
    acceptor->bind(endpoint);
    acceptor->listen();
    _acceptors.push_back(std::move(acceptor));
  }
  // The coroutines hold references to the acceptors, which stay put because the vector owns them
  // by pointer. Their pending accepts also give run() work, so it does not return at once.
  for (auto& acceptor : _acceptors) asio::co_spawn(_io, _accept(*acceptor), [](std::exception_ptr) {});
  _thread = std::thread([this] { _io.run(); });
}

// The order matters: the server thread must have ended before `_sessions` is touched from here.
// Stopping abandons coroutines where they wait, so held or gated replies do not delay the join.
FakeBackend::~FakeBackend() {
  _io.stop();
  if (_thread.joinable()) _thread.join();
  _sessions.clear();
}

std::string FakeBackend::baseUrl(const std::string& host) const {
  const bool v6 = host.find(':') != std::string::npos;
  return "https://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(_port);
}

// One instance runs for each address, all on the server thread. Each connection gets a coroutine
// of its own, so a slow or held one does not keep others from being accepted.
Task<void> FakeBackend::_accept(tcp::acceptor& acceptor) {
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(kTuple);
    if (ec) co_return;
    auto session = std::make_shared<ClientSession>(std::move(socket), _tls);
    boost::system::error_code local;
    const auto endpoint = session->stream.lowest_layer().local_endpoint(local);
    if (!local) session->localAddress = endpoint.address().to_string();
    // The counter is shared by all addresses and goes up before the handshake, so a client that
    // rejects the certificate still counts as a connection.
    session->number = ++_connections;
    _sessions.insert(session);
    // The completion handler runs however _serve ends, by return or by exception, and drops the
    // set's reference. The exception is swallowed: a broken connection must not stop the server
    // loop.
    asio::co_spawn(_io, _serve(session), [this, session](std::exception_ptr) { _sessions.erase(session); });
  }
}

// Handles one request at a time until either side ends the connection. Returning without a close
// is enough, since the socket closes when the last reference to the session goes.
Task<void> FakeBackend::_serve(std::shared_ptr<ClientSession> session) {
  auto [handshakeError] = co_await session->stream.async_handshake(asio::ssl::stream_base::server, kTuple);
  if (handshakeError) co_return;
  std::string sni;
  if (const char* name = SSL_get_servername(session->stream.native_handle(), TLSEXT_NAMETYPE_host_name)) sni = name;

  // Lives across requests because a read may take in bytes of the next one; a buffer per request
  // would lose them.
  boost::beast::flat_buffer buffer;
  for (;;) {
    // A Beast parser handles a single message, hence a new one each time round. Exceeding the
    // limits, 64 KiB of header or 4 MiB of body, is a read error and ends the connection
    // unanswered.
    http::request_parser<http::string_body> parser;
    parser.header_limit(64 * 1024);
    parser.body_limit(4u << 20);
    auto [readError, n] = co_await http::async_read(session->stream, buffer, parser, kTuple);
    if (readError) co_return;
    const auto& in = parser.get();
    Request request;
    request.method = std::string(in.method_string());
    request.target = std::string(in.target());
    const auto question = request.target.find('?');
    request.path = request.target.substr(0, question);
    if (question != std::string::npos) {
      std::string_view rest = std::string_view(request.target).substr(question + 1);
      // "a=1&b&c=%20" gives ("a", "1"), ("b", "") and ("c", " "). Splitting comes before decoding,
      // so an encoded '&' or '=' stays part of its name or value.
      while (!rest.empty()) {
        const auto amp = rest.find('&');
        const auto part = rest.substr(0, amp);
        const auto eq = part.find('=');
        request.query.emplace_back(percentDecode(part.substr(0, eq)),
                                   eq == std::string_view::npos ? std::string() : percentDecode(part.substr(eq + 1)));
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
      }
    }
    for (const auto& field : in) request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    request.body = in.body();
    request.localAddress = session->localAddress;
    request.sni = sni;
    request.connection = session->number;
    {
      // Recorded before the reply is chosen, so waitFor sees requests whose reply is gated, held
      // or cut. The lock must be released before _answer, which takes the same non-recursive
      // mutex.
      std::lock_guard lock(_mutex);
      _requests.push_back(request);
    }
    _arrived.notify_all();

    Reply reply = _answer(request);
    // The gate is only a flag and cannot wake the coroutine, so it is polled every millisecond.
    // The timer wait leaves the server thread free for other connections.
    while (reply.gate && !reply.gate->isOpen()) {
      auto wait = session->pause(std::chrono::milliseconds(1));
      co_await std::move(wait);
    }
    if (reply.fault == Fault::hold) {
      co_await session->hold();
      co_return;
    }
    if (reply.fault == Fault::closeAfterRequest || reply.fault == Fault::resetAfterRequest) {
      reply.fault == Fault::closeAfterRequest ? session->close() : session->reset();
      co_return;
    }
    // A body of 11 bytes is cut to 5 here, while the head still announces 11.
    const bool partial = reply.fault == Fault::resetMidBody || reply.fault == Fault::stallBody;
    const bool drip = reply.fault == Fault::dripBody;
    // When dripping, the head goes out alone and the loop below sends the whole body.
    auto first = head(reply) + (drip ? std::string() : reply.body.substr(0, partial ? reply.body.size() / 2 : std::string::npos));
    auto writeFirst = session->write(std::move(first));
    co_await std::move(writeFirst);
    if (reply.fault == Fault::resetMidBody) {
      session->reset();
      co_return;
    }
    if (reply.fault == Fault::stallBody) {
      co_await session->hold();
      co_return;
    }
    // The pause precedes each byte, the first included: 100 bytes at 20 ms take at least 2 s.
    // Without a drip the loop does not run.
    for (std::size_t i = 0; drip && i < reply.body.size(); ++i) {
      auto wait = session->pause(reply.dripInterval);
      co_await std::move(wait);
      auto writeOne = session->write(reply.body.substr(i, 1));
      co_await std::move(writeOne);
    }
    // Either the scripted reply or the client's own request can end keep-alive; otherwise the next
    // request is read from the same connection.
    if (!reply.keepAlive || !in.keep_alive()) {
      session->close();
      co_return;
    }
  }
}

// Picks the reply under the lock but runs the handler after releasing it, on copies of the handler
// and parameters. A handler may therefore call methods that lock, such as issueToken or requests.
FakeBackend::Reply FakeBackend::_answer(const Request& request) {
  Handler handler;
  Params params;
  {
    std::lock_guard lock(_mutex);
    // The key is the undecoded path without its query. A used-up queue stays in the map, hence the
    // check for an empty one. A queued reply also answers requests that the checks below would
    // refuse.
    auto queued = _queued.find({request.method, request.path});
    if (queued != _queued.end() && !queued->second.empty()) {
      Reply reply = std::move(queued->second.front());
      queued->second.pop_front();
      return reply;
    }
    if (!isEdgePath(request.path)) {
      const auto hwid = request.header("X-HWID");
      if (hwid && _revoked.count(*hwid)) return error(401, "DEVICE_REVOKED", "This device was removed");
    }
    if (auto failure = _authFailure(request)) return *failure;
    // Searched backwards so that the latest matching route wins, whatever its shape: "/a/{id}"
    // added after "/a/b" also takes requests for "/a/b".
    for (auto it = _routes.rbegin(); it != _routes.rend(); ++it) {
      if (it->method != request.method) continue;
      if (auto found = match(it->pattern, request.path)) {
        handler = it->handler;
        params = std::move(*found);
        break;
      }
    }
    if (!handler) {
      if (auto built = _builtIn(request)) return *built;
      return envelope(404, "Not found", nullptr, 404);
    }
  }
  // A throwing handler becomes a 500 with its message, which the test can see, where an escaping
  // exception would just end the connection.
  try {
    return handler(request, params);
  } catch (const std::exception& e) {
    return envelope(500, std::string("fake handler failed: ") + e.what(), nullptr, 500);
  }
}

// Expects the caller to hold `_mutex`. The patterns apply whatever the request method. A missing
// header, or one not starting with exactly "Bearer ", leaves an empty token, which is never in
// `_tokens` and so is answered as invalid.
std::optional<FakeBackend::Reply> FakeBackend::_authFailure(const Request& request) const {
  bool needed = false;
  for (const auto& pattern : _authPatterns) needed = needed || match(pattern, request.path).has_value();
  if (!needed) return std::nullopt;
  const auto authorization = request.header("Authorization").value_or("");
  const std::string prefix = "Bearer ";
  const auto token = authorization.starts_with(prefix) ? authorization.substr(prefix.size()) : std::string();
  const auto info = _tokens.find(token);
  if (info == _tokens.end() || info->second.retired) return error(401, "TOKEN_INVALID", "Invalid token");
  // The expiry second itself counts as expired: a token with exp 4600 passes at 4599 and fails at
  // 4600.
  if (info->second.expSeconds <= _wallSeconds()) return error(401, "TOKEN_EXPIRED", "Token expired");
  return std::nullopt;
}

// Runs with `_mutex` held by _answer, so it uses the members directly and must call _newToken, not
// issueToken, which would lock again. No value means that nothing here fits, and _answer then
// sends its 404.
std::optional<FakeBackend::Reply> FakeBackend::_builtIn(const Request& request) {
  const auto& path = request.path;
  if (request.method == "GET" && path == "/status") return envelope(200, "ok", Json{{"status", "ok"}});
  if (request.method == "GET" && path == "/config/edge-ips") {
    if (!_edgeList) return std::nullopt;
    return envelope(200, "ok", *_edgeList);
  }
  if (request.method == "POST" && (path == "/config/telemetry" || path == "/config/node-telemetry")) {
    return envelope(200, "ok");
  }
  if (request.method == "POST" && path == "/login") {
    Json body;
    try {
      body = request.json();
    } catch (const Error&) {
      return error(400, "BAD_REQUEST", "Invalid body");
    }
    const auto email = body.is_object() ? json_read::optString(body, "email") : std::nullopt;
    const auto password = body.is_object() ? json_read::optString(body, "password") : std::nullopt;
    // end() stands for a missing e-mail as well as an unknown one, so both, like a wrong password,
    // get the same 401.
    const auto account = email ? _accounts.find(*email) : _accounts.end();
    if (account == _accounts.end() || !password || account->second.password != *password) {
      return error(401, "INVALID_CREDENTIALS", "Invalid e-mail or password");
    }
    const auto token = _newToken(account->second.subject);
    return envelope(200, "success",
                    Json{{"accessToken", token}, {"tokenType", "Bearer"},
                         {"user", Json{{"id", account->second.subject}, {"email", *email}}}});
  }
  if (request.method == "POST" && path == "/change-password") {
    // Over the accounts: the bearer's account, its current password checked.
    const auto authorization = request.header("Authorization").value_or("");
    const auto token = authorization.starts_with("Bearer ") ? authorization.substr(7) : std::string();
    const auto info = _tokens.find(token);
    if (info == _tokens.end() || info->second.retired) return error(401, "TOKEN_INVALID", "Invalid token");
    Json body;
    try {
      body = request.json();
    } catch (const Error&) {
      return error(400, "BAD_REQUEST", "Invalid body");
    }
    const auto current = body.is_object() ? json_read::optString(body, "currentPassword") : std::nullopt;
    const auto next = body.is_object() ? json_read::optString(body, "newPassword") : std::nullopt;
    // Accounts are keyed by e-mail but a token knows only its subject, so this searches; where
    // accounts share a subject, the first in e-mail order is used.
    for (auto& [email, account] : _accounts) {
      if (account.subject != info->second.subject) continue;
      if (!current || !next || account.password != *current) {
        return error(400, "INVALID_PASSWORD", "currentPassword is incorrect");
      }
      account.password = *next;
      return envelope(200, "success", Json{{"success", true}});
    }
    return error(404, "NOT_FOUND", "No such account");
  }
  if (request.method == "POST" && path == "/auth/refresh") {
    const auto authorization = request.header("Authorization").value_or("");
    const auto old = authorization.starts_with("Bearer ") ? authorization.substr(7) : std::string();
    const auto info = _tokens.find(old);
    if (info == _tokens.end() || info->second.retired) return error(401, "TOKEN_INVALID", "Invalid token");
    if (info->second.expSeconds <= _wallSeconds()) return error(401, "TOKEN_EXPIRED", "Token expired");
    const auto subject = info->second.subject;
    // Without rotation the old token stays usable until it expires. Retired ones are kept and
    // marked, not erased.
    if (_rotate) info->second.retired = true;
    const auto token = _newToken(subject);
    return envelope(200, "success", Json{{"accessToken", token}, {"tokenType", "Bearer"}});
  }
  return std::nullopt;
}

// --- Scripting and accounts --------------------------------------------------

void FakeBackend::route(std::string method, std::string pattern, Handler handler) {
  std::lock_guard lock(_mutex);
  _routes.push_back({std::move(method), std::move(pattern), std::move(handler)});
}

void FakeBackend::queue(std::string method, std::string path, std::vector<Reply> replies) {
  std::lock_guard lock(_mutex);
  auto& slot = _queued[{std::move(method), std::move(path)}];
  for (auto& reply : replies) slot.push_back(std::move(reply));
}

// Returns a copy, so the caller can go through it while more requests arrive.
std::vector<FakeBackend::Request> FakeBackend::requests() const {
  std::lock_guard lock(_mutex);
  return _requests;
}

// Compares the path without its query and takes no patterns: "/items/{id}" counts only requests
// for that literal text.
int FakeBackend::count(std::string_view method, std::string_view path) const {
  std::lock_guard lock(_mutex);
  int n = 0;
  for (const auto& r : _requests) n += r.method == method && r.path == path;
  return n;
}

// Requests already recorded count, since the condition is tested before waiting; false means that
// the time ran out. `done` runs with `_mutex` held, so it must look only at the vector it is
// given: calling requests() or count() from it would deadlock.
bool FakeBackend::waitFor(const std::function<bool(const std::vector<Request>&)>& done,
                          std::chrono::milliseconds realLimit) const {
  std::unique_lock lock(_mutex);
  return _arrived.wait_for(lock, realLimit, [&] { return done(_requests); });
}

// Connection numbers, routes and queued replies are left as they are.
void FakeBackend::clearRequests() {
  std::lock_guard lock(_mutex);
  _requests.clear();
}

// Both overloads expect the caller to hold `_mutex`. With the clock set to second 1000 and the
// default lifetime of 3600 s, the token expires at 4600.
std::string FakeBackend::_newToken(const std::string& subject) {
  const auto exp = (_wallNow ? *_wallNow : std::chrono::system_clock::now()) + _tokenLifetime;
  return _newToken(subject, std::chrono::duration_cast<std::chrono::seconds>(exp.time_since_epoch()).count());
}

// The sequence number makes each token distinct, even for the same subject and second. The
// signature is mere text and is not verified: a token is known by its full string in `_tokens`, so
// an altered one is simply not found.
std::string FakeBackend::_newToken(const std::string& subject, std::int64_t seconds) {
  const auto seq = ++_tokenSeq;
  const Json header{{"alg", "HS256"}, {"typ", "JWT"}};
  const Json payload{{"sub", subject}, {"exp", seconds}, {"jti", seq}};
  const auto token = base64::encodeUrlNoPadding(header.dump()) + "." + base64::encodeUrlNoPadding(payload.dump()) +
                     "." + base64::encodeUrlNoPadding("fake-signature-" + std::to_string(seq));
  _tokens[token] = TokenInfo{subject, seconds, false};
  return token;
}

// Needs no account for the subject, and takes a past `exp` too, which gives a token that is
// already expired.
std::string FakeBackend::issueToken(const std::string& subject, WallTime exp) {
  std::lock_guard lock(_mutex);
  return _newToken(subject, std::chrono::duration_cast<std::chrono::seconds>(exp.time_since_epoch()).count());
}

// From then on the server's time stands still until the next call; before the first, the system
// clock is used. Tokens already issued are judged by the new time.
void FakeBackend::setWallTime(WallTime now) {
  std::lock_guard lock(_mutex);
  _wallNow = now;
}

std::int64_t FakeBackend::_wallSeconds() const {
  const auto now = _wallNow ? *_wallNow : std::chrono::system_clock::now();
  return std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
}

// Replaces the earlier patterns, so one call must name them all; an empty list turns the check
// off.
void FakeBackend::requireAuth(std::vector<std::string> patterns) {
  std::lock_guard lock(_mutex);
  _authPatterns = std::move(patterns);
}

void FakeBackend::revokeDevice(std::string hwid) {
  std::lock_guard lock(_mutex);
  _revoked.insert(std::move(hwid));
}

void FakeBackend::addAccount(std::string email, std::string password, std::string subject) {
  std::lock_guard lock(_mutex);
  if (subject.empty()) subject = "user-" + email;
  _accounts[std::move(email)] = Account{std::move(password), std::move(subject)};
}

void FakeBackend::rotateOnRefresh(bool rotate) {
  std::lock_guard lock(_mutex);
  _rotate = rotate;
}

// Tokens already issued keep the expiry they were made with.
void FakeBackend::setTokenLifetime(std::chrono::seconds lifetime) {
  std::lock_guard lock(_mutex);
  _tokenLifetime = lifetime;
}

// Applies the same rules as _authFailure: known, not retired, and expiring later than the current
// second.
bool FakeBackend::isTokenValid(const std::string& token) const {
  std::lock_guard lock(_mutex);
  const auto info = _tokens.find(token);
  return info != _tokens.end() && !info->second.retired && info->second.expSeconds > _wallSeconds();
}

void FakeBackend::setEdgeList(Json data) {
  std::lock_guard lock(_mutex);
  _edgeList = std::move(data);
}

// Does the closing on the server thread, which owns `_sessions`, and waits so that the sockets are
// closed on return; the wait also keeps `done` alive for the posted lambda. Calling it from a
// route handler would deadlock, since handlers run on that same thread.
void FakeBackend::dropConnections() {
  std::promise<void> done;
  asio::post(_io, [this, &done] {
    // Closing only queues the completions of pending operations, so no session is erased from the
    // set during this loop.
    for (const auto& session : _sessions) session->close();
    done.set_value();
  });
  done.get_future().wait();
}

}  // namespace talpex::testkit
