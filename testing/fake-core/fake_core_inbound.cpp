#include "fake_core_inbound.h"

#include <array>
#include <cctype>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace fake_core {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;

// A head that fills this much without its closing blank line makes the read fail, which ends the
// connection without a reply.
constexpr std::size_t kMaxHead = 64 * 1024;

// Each three bytes become four characters of six bits: "a:b" is 0x61 0x3A 0x62, which splits into
// 24, 19, 41, 34 and gives "YTpi".
std::string base64(const std::string& in) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
    out += {table[v >> 18], table[(v >> 12) & 63], table[(v >> 6) & 63], table[v & 63]};
  }
  // One leftover byte gives two characters and "==", so "a" becomes "YQ=="; two give three
  // characters and "=", so "a:" becomes "YTo=".
  if (i + 1 == in.size()) {
    const unsigned v = (unsigned char)in[i] << 16;
    out += {table[v >> 18], table[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == in.size()) {
    const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
    out += {table[v >> 18], table[(v >> 12) & 63], table[(v >> 6) & 63], '='};
  }
  return out;
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

struct Request {
  std::string method, target, version;
  std::vector<std::pair<std::string, std::string>> headers;
  // The caller passes the name in lower case, as only the stored key is lowered. The first match
  // wins, and an absent header reads as empty.
  std::string header(const std::string& name) const {
    for (const auto& [k, v] : headers) {
      if (lower(k) == name) return v;
    }
    return "";
  }
};

Request parseHead(const std::string& head) {
  Request r;
  std::size_t pos = head.find("\r\n");
  const std::string line = head.substr(0, pos);
  const auto s1 = line.find(' '), s2 = line.rfind(' ');
  // The method ends at the first space and the version starts after the last, so a line with fewer
  // than two spaces is refused.
  if (s1 == std::string::npos || s2 == s1) throw std::runtime_error("bad request line");
  r.method = line.substr(0, s1);
  r.target = line.substr(s1 + 1, s2 - s1 - 1);
  r.version = line.substr(s2 + 1);
  // pos stands on the line break that ends the previous line, so the next header starts two
  // characters later. An empty line ends the head, and a line without a colon is skipped.
  while (pos != std::string::npos && pos + 2 < head.size()) {
    const auto next = head.find("\r\n", pos + 2);
    const std::string h = head.substr(pos + 2, next - pos - 2);
    pos = next;
    if (h.empty()) break;
    const auto colon = h.find(':');
    if (colon != std::string::npos) r.headers.emplace_back(h.substr(0, colon), trim(h.substr(colon + 1)));
  }
  return r;
}

// Nothing is resolved here: a name other than "localhost" fails to parse as an address and counts
// as not loopback.
bool isLoopback(const std::string& host) {
  if (host == "localhost") return true;
  boost::system::error_code ec;
  const auto a = asio::ip::make_address(host, ec);
  return !ec && a.is_loopback();
}

std::string lowered(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// What a relay dials for `host`: a loopback literal or "localhost" as it is,
// another name only when the hosts file maps it to a loopback address (the
// demo maps its names there). Nothing is ever looked up over the network.
std::optional<std::string> loopbackTarget(const std::string& host) {
  if (isLoopback(host)) return host;
  // Read afresh on each call, so an edit to the file counts from the next connection. If it cannot
  // be opened, the loop finds no lines and the name has no target.
  std::ifstream hosts("/etc/hosts");
  const std::string wanted = lowered(host);
  for (std::string line; std::getline(hosts, line);) {
    // Cuts off a trailing comment; without a '#' the whole line is kept. The first word is the
    // address, the others are its names.
    std::istringstream words(line.substr(0, line.find('#')));
    std::string address;
    words >> address;
    for (std::string name; words >> name;) {
      if (lowered(name) == wanted && isLoopback(address)) return address;
    }
  }
  return std::nullopt;
}

// host:port, with [v6] brackets.
std::pair<std::string, std::string> splitHostPort(const std::string& authority, const char* defaultPort) {
  // "[::1]:8443" gives "::1" and "8443"; "[::1]" alone gives the default port.
  if (!authority.empty() && authority[0] == '[') {
    const auto close = authority.find(']');
    const std::string host = authority.substr(1, close - 1);
    const auto rest = authority.substr(close + 1);
    return {host, rest.size() > 1 ? rest.substr(1) : defaultPort};
  }
  const auto colon = authority.rfind(':');
  if (colon == std::string::npos) return {authority, defaultPort};
  return {authority.substr(0, colon), authority.substr(colon + 1)};
}

// Lives in the frame of serveConnection, and the coroutines it awaits borrow it by reference. The
// line is chosen once, when the connection opens, so a later change of route affects new
// connections only.
struct Session {
  State& state;
  std::string inbound;
  std::string line;
  tcp::socket client;
};

// Has no normal return: end of file arrives as an exception from the read, and that is what stops
// the relay. Bytes are counted after the write completes, so a failed write adds nothing.
awaitable<void> pump(Session& s, tcp::socket& from, tcp::socket& to, bool up) {
  std::array<char, 16384> buf;
  for (;;) {
    const std::size_t n = co_await from.async_read_some(asio::buffer(buf), use_awaitable);
    co_await asio::async_write(to, asio::buffer(buf.data(), n), use_awaitable);
    s.state.addTraffic(s.inbound, s.line, up ? n : 0, up ? 0 : n);
  }
}

awaitable<void> sleepMs(int ms) {
  asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(ms));
  co_await t.async_wait(use_awaitable);
}

// Waits until the line is released, keeping what the client sends meanwhile;
// a client that leaves ends the wait by throwing (end of file).
awaitable<void> hold(Session& s, std::uint64_t releases, std::string& pending) {
  using namespace asio::experimental::awaitable_operators;
  std::array<char, 4096> buf;
  for (;;) {
    // Checked before each wait; with a silent client the 20 ms timer brings the loop back here, so
    // a release is noticed soon after it happens.
    if (s.state.releasedSince(s.line, releases)) co_return;
    // A read that fails must still win the race (|| waits for a success).
    auto r = co_await (s.client.async_read_some(asio::buffer(buf), asio::as_tuple(use_awaitable)) || sleepMs(20));
    if (r.index() == 1) continue;
    const auto [ec, n] = std::get<0>(r);
    if (ec) throw boost::system::system_error(ec);
    // Appended behind the bytes already read, so carry later sends everything upstream in the
    // order the client wrote it.
    pending.append(buf.data(), n);
  }
}

// The line's part: connect to the target and relay, unless scripted otherwise.
awaitable<void> carry(Session& s, const std::string& host, const std::string& port, std::string first,
                      bool connectForm) {
  // Call this once per connection: it raises the line's connection count and may use up one
  // scripted failure.
  const LineTurn turn = s.state.take(s.line);
  // Returning without a reply makes serveConnection close the client, which is how a dead line
  // looks from outside. After CONNECT the client has already seen its 200.
  if (turn.mode == LineMode::dead) co_return;
  if (turn.mode == LineMode::slow) co_await sleepMs(turn.slowMs);
  if (turn.mode == LineMode::hold) co_await hold(s, turn.releases, first);
  const auto target = loopbackTarget(host);
  if (!target) co_return;
  auto ex = co_await asio::this_coro::executor;
  tcp::socket upstream(ex);
  // The failure leaves the try block as a flag because a coroutine may not co_await inside a catch
  // handler, and the 502 reply below has to.
  bool connected = true;
  try {
    tcp::resolver resolver(ex);
    const auto endpoints = co_await resolver.async_resolve(*target, port, use_awaitable);
    co_await asio::async_connect(upstream, endpoints, use_awaitable);
  } catch (const std::exception&) {
    connected = false;
  }
  if (!connected) {
    // A CONNECT client already has its 200, so a 502 would arrive as tunnel data; that form is
    // just closed.
    if (!connectForm) {
      co_await asio::async_write(s.client, asio::buffer(std::string("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")),
                                 use_awaitable);
    }
    co_return;
  }
  // These bytes have already left the client socket, so the pumps would never see them. They must
  // go out before the pumps start, or later data would overtake them.
  if (!first.empty()) co_await asio::async_write(upstream, asio::buffer(first), use_awaitable);
  using namespace asio::experimental::awaitable_operators;
  // Either side's end (or failure) cancels the other.
  co_await (pump(s, s.client, upstream, true) && pump(s, upstream, s.client, false));
}

// The request again in origin form, without the proxy's own headers.
std::string originForm(const Request& r, const std::string& path) {
  std::string out = r.method + " " + path + " " + r.version + "\r\n";
  for (const auto& [k, v] : r.headers) {
    const auto n = lower(k);
    if (n == "proxy-authorization" || n == "proxy-connection") continue;
    out += k + ": " + v + "\r\n";
  }
  return out + "\r\n";
}

// An inbound without accounts admits everyone. Otherwise the header must equal "Basic " plus the
// encoded user:password of one account; an absent header reads as empty and matches none.
bool authorized(const Inbound& in, const Request& r) {
  if (in.accounts.empty()) return true;
  const std::string given = r.header("proxy-authorization");
  for (const auto& [user, pass] : in.accounts) {
    if (given == "Basic " + base64(user + ":" + pass)) return true;
  }
  return false;
}

awaitable<void> serveConnection(State& state, const Inbound& in, tcp::socket socket) {
  Session s{state, in.tag, state.route(in.tag), std::move(socket)};
  // Paired with closed at the end. The catch between them swallows errors, so a failed request
  // still reaches the closing steps.
  state.opened(in.tag);
  try {
    asio::streambuf head(kMaxHead);
    // The read may take in more than the head: n ends just after the blank line, while head.size()
    // also covers surplus bytes. Those become rest and are passed on as the start of the body or
    // tunnel.
    const std::size_t n = co_await asio::async_read_until(s.client, head, "\r\n\r\n", use_awaitable);
    // The empty line name limits the count to the inbound's own counters.
    state.addTraffic(in.tag, "", static_cast<std::int64_t>(head.size()), 0);
    const std::string all(asio::buffers_begin(head.data()), asio::buffers_end(head.data()));
    const Request r = parseHead(all.substr(0, n));
    const std::string rest = all.substr(n);
    if (!authorized(in, r)) {
      co_await asio::async_write(s.client, asio::buffer(std::string(
          "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"proxy\"\r\n"
          "Content-Length: 0\r\nConnection: close\r\n\r\n")), use_awaitable);
    } else if (r.method == "CONNECT") {
      // As the core: the tunnel is granted before the line is tried.
      const std::string ok = "HTTP/1.1 200 Connection established\r\n\r\n";
      co_await asio::async_write(s.client, asio::buffer(ok), use_awaitable);
      state.addTraffic(in.tag, "", 0, static_cast<std::int64_t>(ok.size()));
      const auto [host, port] = splitHostPort(r.target, "443");
      co_await carry(s, host, port, rest, true);
    } else if (r.target.rfind("http://", 0) == 0) {
      const auto slash = r.target.find('/', 7);
      const auto [host, port] = splitHostPort(r.target.substr(7, slash == std::string::npos ? slash : slash - 7), "80");
      const std::string path = slash == std::string::npos ? "/" : r.target.substr(slash);
      co_await carry(s, host, port, originForm(r, path) + rest, false);
    } else {
      co_await asio::async_write(s.client, asio::buffer(std::string("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")),
                                 use_awaitable);
    }
  } catch (const std::exception&) {
  }
  // The overload with an error code does not throw, so closed is still reached when closing fails.
  boost::system::error_code ignored;
  s.client.close(ignored);
  state.closed(in.tag);
}

// The inbound is taken by value and the acceptor by shared pointer, so both stay in this
// coroutine's frame after start returns.
awaitable<void> acceptLoop(State& state, Inbound in, std::shared_ptr<tcp::acceptor> acceptor) {
  for (;;) {
    tcp::socket socket = co_await acceptor->async_accept(use_awaitable);
    // Spawned rather than awaited, so a held or slow connection does not keep the next client from
    // being accepted.
    asio::co_spawn(acceptor->get_executor(), serveConnection(state, in, std::move(socket)), [](std::exception_ptr) {});
  }
}

}  // namespace

Inbounds::Inbounds(asio::io_context& io, State& state) : _io(io), _state(state) {}

void Inbounds::start() {
  for (const Inbound& in : _state.config().inbounds) {
    // The listen value must be an address literal; a name such as "localhost" makes make_address
    // throw.
    const tcp::endpoint at(asio::ip::make_address(in.listen), in.port);
    auto acceptor = std::make_shared<tcp::acceptor>(_io);
    acceptor->open(at.protocol());
    // Has to be set between open and bind to take effect. It lets a restarted process bind the
    // port while old connections are still in TIME_WAIT.
    acceptor->set_option(tcp::acceptor::reuse_address(true));
    boost::system::error_code ec;
    acceptor->bind(at, ec);
    if (ec) throw std::runtime_error("cannot listen on " + in.tag + " " + in.listen + ":" + std::to_string(in.port) + ": " + ec.message());
    acceptor->listen();
    _acceptors.push_back(acceptor);
    asio::co_spawn(_io, acceptLoop(_state, in, acceptor), [](std::exception_ptr) {});
  }
}

}  // namespace fake_core
