#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/clock.h"
#include "app/core/runtime/json_read.h"
#include "testing/tls_fixture.h"

namespace talpex::testkit {

// The backend API as a test peer: HTTPS/1.1 with keep-alive on one port of
// 127.0.0.1-7 and ::1, served on its own thread and io_context, so the
// test's loop and virtual clock stay the test's own. Tests script replies
// with lambdas and read back what arrived. It never sleeps: a reply that
// must wait waits for a Gate the test opens.
class FakeBackend {
 public:
  // One request as it arrived.
  struct Request {
    std::string method;
    std::string target;  // raw, as sent
    std::string path;    // target without the query
    std::vector<std::pair<std::string, std::string>> query;    // decoded, in order
    std::vector<std::pair<std::string, std::string>> headers;  // in order
    std::string body;
    std::string localAddress;  // the address the client dialled (the channel)
    std::string sni;           // empty: none sent
    int connection = 0;        // 1 for the first accepted connection, ...

    // The first value of header `name` (case-insensitive); none when absent.
    std::optional<std::string> header(std::string_view name) const;
    // The body parsed as JSON (FormatError when it is not).
    Json json() const;
  };

  // Opened once by the test; replies waiting for it go out then.
  class Gate {
   public:
    void open() { _open = true; }
    bool isOpen() const { return _open.load(); }

   private:
    std::atomic<bool> _open{false};
  };

  enum class Fault {
    none,
    hold,               // read the request, never answer
    closeAfterRequest,  // read the request, close the connection unanswered
    resetAfterRequest,  // read the request, reset the connection
    resetMidBody,       // send the head and half the body, then reset
    stallBody,          // send the head and half the body, then hold
    dripBody,           // send the body one byte per `dripInterval` (real time)
  };

  struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    Fault fault = Fault::none;
    std::chrono::milliseconds dripInterval{0};
    std::shared_ptr<Gate> gate;
    bool keepAlive = true;
    bool sendLength = true;

    Reply& withHeader(std::string name, std::string value);
    Reply& after(std::shared_ptr<Gate> gate);
    Reply& hold();
    Reply& closeAfterRequest();
    Reply& resetAfterRequest();
    Reply& resetMidBody();
    Reply& stallBody();
    Reply& dripBody(std::chrono::milliseconds interval);
    // Answers with "Connection: close" and closes afterwards.
    Reply& closing();
    // No Content-Length: the body goes in chunks (the client learns no size).
    // Call it after the body is set.
    Reply& withoutLength();
  };

  // Route parameters ("{id}" -> value).
  using Params = std::map<std::string, std::string>;
  using Handler = std::function<Reply(const Request& request, const Params& params)>;

  struct Options {
    // Names and addresses in the leaf certificate.
    std::vector<std::string> dnsNames{"localhost"};
    std::vector<std::string> ipAddresses{"127.0.0.1"};
    // 0: a port free on every address.
    unsigned port = 0;
    // The addresses to listen on; empty: 127.0.0.1-7 and ::1 (when usable).
    std::vector<std::string> addresses;
  };

  // The leaf is issued by `ca`, which tests trust in their client context.
  explicit FakeBackend(const TlsFixture& ca);
  FakeBackend(const TlsFixture& ca, Options options);
  ~FakeBackend();
  FakeBackend(const FakeBackend&) = delete;
  FakeBackend& operator=(const FakeBackend&) = delete;

  unsigned port() const { return _port; }
  // "https://<host>:<port>" (the base URL of a client under test).
  std::string baseUrl(const std::string& host = "localhost") const;

  // Scripting. An exact pattern or one with "{name}" segments; later routes
  // of the same method and pattern replace earlier ones.
  void route(std::string method, std::string pattern, Handler handler);
  // One-shot replies for method and exact path, used first and in order.
  void queue(std::string method, std::string path, std::vector<Reply> replies);
  template <typename... R>
  void queue(std::string method, std::string path, Reply first, R... more) {
    queue(std::move(method), std::move(path), std::vector<Reply>{std::move(first), std::move(more)...});
  }

  // Replies.
  static Reply envelope(int code, std::string message, Json data = nullptr, int httpStatus = 200);
  static Reply error(int httpStatus, std::string errorCode, std::string message);
  static Reply html(std::string body, int status = 200);
  static Reply raw(int status, std::string contentType, std::string body);

  // What arrived.
  std::vector<Request> requests() const;
  int count(std::string_view method, std::string_view path) const;
  int connections() const { return _connections.load(); }
  // Waits (real time) until `done` holds for the requests so far.
  bool waitFor(const std::function<bool(const std::vector<Request>&)>& done,
               std::chrono::milliseconds realLimit = std::chrono::seconds(10)) const;
  void clearRequests();

  // Accounts. Tokens are "<header>.<payload>.<signature>" in base64url; the
  // payload holds "sub" and "exp" (epoch seconds), checked against wallNow.
  std::string issueToken(const std::string& subject, WallTime exp);
  void setWallTime(WallTime now);
  // Requests to these patterns need a valid bearer token, else 401
  // "TOKEN_EXPIRED" or "TOKEN_INVALID".
  void requireAuth(std::vector<std::string> patterns);
  // Non-edge requests with this X-HWID answer 401 "DEVICE_REVOKED".
  void revokeDevice(std::string hwid);
  // POST /login with this e-mail and password answers a token for `subject`;
  // POST /change-password (unless routed) checks `currentPassword` against
  // the bearer's account and makes `newPassword` its password.
  void addAccount(std::string email, std::string password, std::string subject = {});
  // POST /auth/refresh retires the presented token when set.
  void rotateOnRefresh(bool rotate = true);
  // Lifetime of the tokens /login and /auth/refresh issue.
  void setTokenLifetime(std::chrono::seconds lifetime);
  bool isTokenValid(const std::string& token) const;

  // The "data" of GET /config/edge-ips; until set, that path answers 404.
  void setEdgeList(Json data);

  // Closes every open connection (idle keep-alive ones included) at once.
  void dropConnections();

  struct ClientSession;

 private:
  struct RouteEntry {
    std::string method;
    std::string pattern;
    Handler handler;
  };
  struct TokenInfo {
    std::string subject;
    std::int64_t expSeconds = 0;
    bool retired = false;
  };
  struct Account {
    std::string password;
    std::string subject;
  };

  Task<void> _accept(boost::asio::ip::tcp::acceptor& acceptor);
  Task<void> _serve(std::shared_ptr<ClientSession> session);
  Reply _answer(const Request& request);
  std::optional<Reply> _builtIn(const Request& request);
  std::optional<Reply> _authFailure(const Request& request) const;
  std::string _newToken(const std::string& subject);
  std::string _newToken(const std::string& subject, std::int64_t expSeconds);
  std::int64_t _wallSeconds() const;

  mutable std::mutex _mutex;
  mutable std::condition_variable _arrived;
  boost::asio::ssl::context _tls{boost::asio::ssl::context::tls_server};
  boost::asio::io_context _io;
  std::vector<std::unique_ptr<boost::asio::ip::tcp::acceptor>> _acceptors;
  unsigned _port = 0;
  std::atomic<int> _connections{0};
  std::vector<RouteEntry> _routes;
  std::map<std::pair<std::string, std::string>, std::deque<Reply>> _queued;
  std::vector<Request> _requests;
  std::map<std::string, TokenInfo> _tokens;
  std::map<std::string, Account> _accounts;
  std::vector<std::string> _authPatterns;
  std::set<std::string> _revoked;
  std::optional<Json> _edgeList;
  std::optional<WallTime> _wallNow;
  std::chrono::seconds _tokenLifetime{3600};
  bool _rotate = false;
  int _tokenSeq = 0;
  std::set<std::shared_ptr<ClientSession>> _sessions;
  std::thread _thread;
};

}  // namespace talpex::testkit
