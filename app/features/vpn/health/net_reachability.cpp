/*
 * Answers whether the machine has a network at all, apart from the state of any tunnel. The quick
 * path only inspects interface addresses; the thorough path goes on to two waves of parallel
 * checks, and the second wave runs only when nothing in the first answered. Each wave shares one
 * AnyOfState between its spawned checks and the waiting coroutine, which may return while checks
 * are still running. Settings live in one slot behind a mutex and are read as copies.
 */
#include "app/features/vpn/health/net_reachability.h"

#include <memory>
#include <mutex>
#include <utility>

#include <boost/asio/ssl/context.hpp>

#include "app/core/api/http/tcp_dial.h"
#include "app/core/api/http/tls_socket.h"
#include "app/core/runtime/one_shot_waiter.h"
#include "app/core/runtime/spawn.h"
#include "app/core/runtime/timeout.h"
#include "app/core/runtime/utf_text.h"
#include "app/platform/platform.h"

namespace talpex {
namespace {

std::mutex& settingsLock() {
  static std::mutex lock;
  return lock;
}

// Filled from defaults() on first use. The returned reference is to be used only while
// settingsLock() is held, as configure() and _current() do.
NetReachability::Settings& settingsSlot() {
  static NetReachability::Settings settings = NetReachability::defaults();
  return settings;
}

// One _anyOf call: completed once, by the first true, the last false or the cap.
struct AnyOfState {
  OneShotWaiter done;
  bool result = false;
  // Checks that have not failed yet; when it reaches zero without a true answer, the wave ends as
  // false.
  std::size_t pending = 0;
};

Task<void> runCheck(std::shared_ptr<AnyOfState> state, NetReachability::Check check) {
  bool ok = false;
  try {
    // The callable is invoked inside the try, so one that throws before it returns a task counts
    // as false, just like one that fails while awaited.
    auto answer = check();
    ok = co_await std::move(answer);
  } catch (...) {
    ok = false;
  }
  // A check that ends after the wave was completed must not touch result any more.
  if (state->done.woken()) co_return;
  if (ok) {
    state->result = true;
    state->done.wake();
  } else if (--state->pending == 0) {
    state->done.wake();
  }
}

Task<void> waitDone(std::shared_ptr<AnyOfState> state) {
  const Executor executor = co_await asio::this_coro::executor;
  // A cancelled wait also marks the wave as completed, which makes runCheck drop the answers that
  // come later.
  std::function<void()> onCancelled = [state] { state->done.wake(); };
  auto wait = state->done.wait(executor, asio::use_awaitable, std::move(onCancelled));
  co_await std::move(wait);
}

Task<std::unique_ptr<TcpSocket>> dial(const NetReachability::Settings& s, std::string address, std::uint16_t port) {
  const Executor executor = co_await asio::this_coro::executor;
  auto connect = tcp_dial::connect(executor, std::move(address), port, NetReachability::kCheckLimit, *s.clock);
  co_return co_await std::move(connect);
}

Task<std::size_t> headAndFirstRead(std::unique_ptr<TcpSocket>& socket, std::string address) {
  // asio::buffer only refers to the string, so it has to be a named local that lives until the
  // write is done.
  const std::string request = "HEAD / HTTP/1.0\r\nHost: " + address + "\r\nConnection: close\r\n\r\n";
  auto write = asio::async_write(*socket, asio::buffer(request), asio::use_awaitable);
  co_await std::move(write);
  char chunk[512];
  // as_tuple turns a read error into a value, so a connection closed without data gives 0, while a
  // failed write still throws. The bytes are not parsed: whatever arrives counts as an answer.
  auto read = socket->async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
  const auto [ec, n] = co_await std::move(read);
  co_return ec ? 0 : n;
}

Task<void> handshake(const NetReachability::Settings& s, std::string address) {
  static asio::ssl::context context(asio::ssl::context::tls_client);
  auto connect = dial(s, address, s.tlsPort);
  auto socket = co_await std::move(connect);
  // No SNI goes out for an IP literal; any certificate is taken (nothing is sent over it).
  auto secure = tls_socket::secure(std::move(socket), context, address, TlsVerify::acceptAnyCertificateForReachability);
  auto tls = co_await std::move(secure);
  // The finished handshake is the whole answer, so the socket is closed without a TLS shutdown and
  // a close error does not matter.
  boost::system::error_code ignored;
  tls->lowest_layer().close(ignored);
}

}  // namespace

NetReachability::Settings NetReachability::defaults() {
  Settings s;
  s.firstWave = {"223.5.5.5", "223.6.6.6", "1.1.1.1", "1.0.0.1"};
  s.secondWave = {"8.8.8.8", "1.12.12.12", "223.5.5.5"};
  return s;
}

void NetReachability::configure(Settings settings) {
  std::lock_guard guard(settingsLock());
  settingsSlot() = std::move(settings);
}

void NetReachability::restoreDefaults() { configure(defaults()); }

// Returns a copy, so a caller that suspends keeps one consistent set even if configure() runs
// meanwhile. A null clock and an empty lister are filled in here, which lets callers use both
// without checking.
NetReachability::Settings NetReachability::_current() {
  std::lock_guard guard(settingsLock());
  Settings s = settingsSlot();
  if (s.clock == nullptr) s.clock = &Clock::system();
  if (!s.lister) s.lister = [] { return platform::networkInterfaces().addresses(); };
  return s;
}

Task<bool> NetReachability::isOnline(bool thorough) {
  auto physical = hasPhysicalInterface();
  // Without an interface address there is no point in dialling, so even the thorough check ends
  // here at once.
  if (!co_await std::move(physical)) co_return false;
  if (!thorough) co_return true;
  auto reachable = internetReachable();
  co_return co_await std::move(reachable);
}

bool NetReachability::isPhysical(const InterfaceAddress& a) {
  // The app's own interface must not count, or the tunnel itself would pass for a network.
  if (utf_text::asciiLower(a.name).find("talpex") != std::string::npos) return false;
  if (a.isIpv4()) return !(a.address[0] == 169 && a.address[1] == 254) && a.address[0] != 127;
  // The mask keeps the top three bits, which matches 2000::/3: first bytes 0x20 to 0x3f pass,
  // while fe80:: gives 0xe0 and ::1 gives 0.
  return (a.address[0] & 0xe0) == 0x20;
}

Task<bool> NetReachability::hasPhysicalInterface() {
  std::vector<InterfaceAddress> addresses;
  try {
    addresses = _current().lister();
  } catch (...) {
    // A network that cannot be listed counts as present.
    co_return true;
  }
  for (const auto& a : addresses) {
    if (isPhysical(a)) co_return true;
  }
  co_return false;
}

Task<bool> NetReachability::internetReachable() {
  const Settings s = _current();
  std::vector<Check> http;
  // The address is captured by value because the check moves into a spawned task that can outlast
  // this coroutine and its settings.
  for (const auto& address : s.firstWave) http.push_back([address] { return _httpAnswers(address); });
  auto first = _anyOf(std::move(http));
  if (co_await std::move(first)) co_return true;
  std::vector<Check> tls;
  for (const auto& address : s.secondWave) tls.push_back([address] { return _tlsAnswers(address); });
  auto second = _anyOf(std::move(tls));
  co_return co_await std::move(second);
}

Task<bool> NetReachability::_anyOf(std::vector<Check> checks) {
  if (checks.empty()) co_return false;
  const Settings s = _current();
  const Executor executor = co_await asio::this_coro::executor;
  auto state = std::make_shared<AnyOfState>();
  // Set in full before the first check starts. If it were counted up in the loop, an early failure
  // could bring it to zero and end the wave while other checks were still to come.
  state->pending = checks.size();
  for (auto& check : checks) spawn::start(executor, runCheck(state, std::move(check)));
  try {
    auto wait = timeout::within(*s.clock, kWaveCap, waitDone(state), "reachability wave");
    co_await std::move(wait);
  } catch (...) {
    // Reached when the wave cap runs out or the wait itself fails; both count as not reachable.
    state->result = false;
  }
  co_return state->result;
}

Task<bool> NetReachability::_httpAnswers(std::string address) {
  const Settings s = _current();
  try {
    auto connect = dial(s, address, s.httpPort);
    auto socket = co_await std::move(connect);
    // Connect and exchange are limited to 2 s each, so one check can take nearly 4 s; the 3 s wave
    // cap still bounds the answer as a whole.
    auto exchange = timeout::within(*s.clock, kCheckLimit, headAndFirstRead(socket, address), "reachability read");
    const std::size_t n = co_await std::move(exchange);
    co_return n > 0;
  } catch (...) {
    co_return false;
  }
}

Task<bool> NetReachability::_tlsAnswers(std::string address) {
  const Settings s = _current();
  try {
    // One limit over connect and handshake, so a stalled handshake closes its socket in time.
    auto run = timeout::within(*s.clock, kCheckLimit, handshake(s, address), "reachability handshake");
    co_await std::move(run);
    co_return true;
  } catch (...) {
    co_return false;
  }
}

}  // namespace talpex
