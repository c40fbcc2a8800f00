/*
 * Opens the backend's connections over several edge channels and hands the first good socket to
 * the HTTP client. _connect() orders the channels and races them; each channel in turn races its
 * own addresses through _dialIp() and _dial(). Only the socket handed out updates the active
 * channel and its last good address, which are then written to the store in the background. If no
 * system-resolver channel took part, the plain host is tried last, and after a total failure the
 * rescue hook runs. penalizeActiveChannel() feeds rejections back as bans, which change the order
 * of later connects.
 */
#include "app/core/api/edge/edge_connection_manager.h"

#include <algorithm>

#include "app/core/api/edge/edge_failover.h"
#include "app/core/api/edge/oob/edge_oob_http_get.h"
#include "app/core/api/http/tcp_dial.h"
#include "app/core/api/http/tls_socket.h"
#include "app/core/runtime/awaited.h"
#include "app/core/runtime/errors.h"
#include "app/core/runtime/seeded_random.h"
#include "app/core/runtime/spawn.h"
#include "app/core/runtime/utf_text.h"

namespace talpex {

namespace {

void destroy(std::unique_ptr<HttpStream>& socket) {
  if (socket) socket->close();
  socket.reset();
}

// How one address dial ended, for the telemetry.
EdgeOutcome classify(const std::exception_ptr& failure, bool cancelled) {
  // Checked first: once the connect is given up, the error is likely just a result of that and
  // says nothing about the address.
  if (cancelled) return EdgeOutcome::canceled;
  try {
    // An exception_ptr shows its type only when rethrown, and it must not be null here.
    std::rethrow_exception(failure);
  } catch (const TimeoutError&) {
    return EdgeOutcome::timeout;
  } catch (const TlsError&) {
    return EdgeOutcome::tlsFail;
  } catch (const SocketError&) {
    return EdgeOutcome::tcpFail;
  } catch (...) {
    return EdgeOutcome::other;
  }
}

[[noreturn]] void failConnect(const std::exception_ptr& kept) {
  // Nothing is kept when there was no channel to race and the fallback left no failure either.
  if (!kept) throw SocketError("Edge connect failed: no channel available");
  std::rethrow_exception(kept);
}

}  // namespace

// Only sets a flag. A dial already running goes on until its next check of the token, and its
// socket is closed there.
void EdgeConnectionManager::CancelToken::cancel() { _cancelled = true; }

// Returns null when the connect was cancelled, having closed the socket. Callers must test the
// result before they use it.
std::unique_ptr<HttpStream> EdgeConnectionManager::CancelToken::attach(std::unique_ptr<HttpStream> socket) {
  if (_cancelled) destroy(socket);
  return socket;
}

std::shared_ptr<EdgeConnectionManager> EdgeConnectionManager::create(Executor executor, Options options) {
  return std::shared_ptr<EdgeConnectionManager>(new EdgeConnectionManager(std::move(executor), std::move(options)));
}

// options.tls must be set, as it is dereferenced unchecked; the clock and the random source have
// defaults. The bans and the telemetry are built from _clock, so it must be initialised before
// them.
EdgeConnectionManager::EdgeConnectionManager(Executor executor, Options options)
    : _executor(std::move(executor)),
      _apiHost(std::move(options.apiHost)),
      _channels(std::move(options.channels)),
      _store(std::move(options.store)),
      _tls(*options.tls),
      _clock(options.clock ? *options.clock : Clock::system()),
      _random(options.random ? std::move(options.random) : std::make_shared<SeededRandom>()),
      _dialer(std::move(options.dialer)),
      _bans(_clock),
      _telemetry(_clock) {}

std::shared_ptr<HttpClient> EdgeConnectionManager::createHttpClient() {
  HttpClientOptions options;
  options.connectTimeout = rawConnectTimeout;
  // No proxy: a factory of its own never uses one.
  options.connectionFactory = [self = shared_from_this()](const HttpOrigin& origin) {
    auto token = std::make_shared<CancelToken>();
    // The client starts the task at once; _connect holds the manager from its first step.
    return PendingConnection{self->_connect(origin, token), [token] { token->cancel(); }};
  };
  return HttpClient::create(_executor, _tls, std::move(options), _clock);
}

Task<std::unique_ptr<HttpStream>> EdgeConnectionManager::_connect(HttpOrigin origin,
                                                                   std::shared_ptr<CancelToken> token) {
  auto self = shared_from_this();
  const bool tls = origin.isTls();
  const std::uint16_t port = origin.port;

  // Host names are case-insensitive: "API.example" is still the backend.
  if (utf_text::asciiLower(origin.host) != utf_text::asciiLower(_apiHost)) {
    auto direct = _dial(origin.host, port, origin.host, tls, token);
    auto dialled = co_await std::move(direct);
    auto socket = token->attach(std::move(dialled));
    if (!socket) throw SocketError("cancelled");
    co_return socket;
  }

  // Bans and the active channel are read once here; a change made during the race counts from the
  // next connect.
  const auto ordered = edge_failover::orderChannels(_channels, _bannedChannelIds(), _activeChannelId);
  const bool hasSystemResolver =
      std::any_of(ordered.begin(), ordered.end(), [](const EdgeChannel& c) { return c.usesSystemDns(); });
  // One deadline for all channels, tested just before each address dial starts. A dial begun
  // shortly before it may therefore still end after it.
  const SteadyTime deadline = _clock.steadyNow() + connectBudget;
  std::exception_ptr kept;
  bool handedOutCancelled = false;

  if (!ordered.empty()) {
    std::vector<edge_failover::RaceTask<ChannelWin>> tasks;
    // Each task copies its channel, since the race may start it later, after other channels had
    // their head start.
    for (const auto& channel : ordered) {
      tasks.push_back([self, channel, port, tls, token, deadline] {
        return self->_dialChannel(channel, port, tls, token, deadline);
      });
    }
    // Made first and awaited by name: g++ 12 mishandles temporaries in a
    // full expression that holds a co_await (arguments freed twice).
    auto race = awaited::outcome(edge_failover::happyEyeballsRace<ChannelWin>(
        _clock, std::move(tasks), [](ChannelWin loser) { destroy(loser.socket); }, channelStagger));
    auto raced = co_await std::move(race);
    kept = raced.failure;
    if (auto& win = raced.value) {
      // The winner may arrive after the client gave up; attach() then closes it and leaves null.
      win->socket = token->attach(std::move(win->socket));
      if (win->socket) {
        // Only the socket the race hands out makes its channel the active one.
        _recordSuccess(win->channel, win->ip);
        // The tag stays with the connection, so a later failure on it can be charged to this
        // channel even if another has become active since.
        win->socket->setTag(win->channel.id);
        co_return std::move(win->socket);
      }
      handedOutCancelled = true;
    }
  }
  // The client gave up while the winner arrived: no failure of the route.
  if (handedOutCancelled) throw SocketError("cancelled");

  // Only when no system-resolver channel took part: all of them banned, or
  // no "tls" channel at all.
  if (!hasSystemResolver && !token->cancelled()) {
    // Dials the API host by name, with that same name for TLS, and outside any channel: no
    // telemetry is recorded and the active channel stays as it is.
    auto fallback = awaited::outcome(_dial(_apiHost, port, _apiHost, tls, token, addressConnectTimeout));
    auto dialled = co_await std::move(fallback);
    // The fallback's failure replaces the one from the race, so the caller sees the last attempt.
    if (dialled.failure) kept = dialled.failure;
    std::unique_ptr<HttpStream> socket = dialled.value ? std::move(*dialled.value) : nullptr;
    if (socket) {
      socket = token->attach(std::move(socket));
      if (!socket) throw SocketError("cancelled");
      socket->setTag(systemResolverFallbackTag);
      co_return socket;
    }
  }

  // Reached without a usable socket. The hook is called before the error is thrown, so it runs
  // even though this connect fails.
  _maybeRescue();
  failConnect(kept);
}

Task<EdgeConnectionManager::ChannelWin> EdgeConnectionManager::_dialChannel(EdgeChannel channel, std::uint16_t port,
                                                                             bool tls,
                                                                             std::shared_ptr<CancelToken> token,
                                                                             SteadyTime deadline) {
  auto self = shared_from_this();
  // The order is fixed before the first suspension, so a last good address that changes during the
  // race does not disturb it.
  const auto ips = _orderedIps(channel);
  if (ips.empty()) throw SocketError("channel " + channel.id + ": no usable ip");
  std::vector<edge_failover::RaceTask<DialOutcome>> tasks;
  for (const auto& ip : ips) {
    tasks.push_back([self, channel, ip, port, tls, token, deadline] {
      return self->_dialIp(channel, ip, port, tls, token, deadline);
    });
  }
  // If no address succeeds, the exception leaves through the co_await below and counts as this
  // channel's failure in the outer race.
  auto race = edge_failover::happyEyeballsRace<DialOutcome>(
      _clock, std::move(tasks), [](DialOutcome loser) { destroy(loser.socket); }, addressStagger);
  auto won = co_await std::move(race);
  // No success is recorded here: this channel may still lose the race of
  // the channels, and only the connect knows which socket it hands out.
  co_return ChannelWin{std::move(won.socket), std::move(channel), std::move(won.ip)};
}

std::vector<std::string> EdgeConnectionManager::_orderedIps(const EdgeChannel& channel) const {
  // The host name stands in the place of an address, so such a channel runs exactly one dial.
  if (channel.usesSystemDns()) return {_apiHost};
  std::vector<std::string> out;
  const auto lastGood = _lastGoodIps.find(channel.id);
  // A remembered address counts only while the channel still lists it; an old one is passed over.
  if (lastGood != _lastGoodIps.end() &&
      std::find(channel.ips.begin(), channel.ips.end(), lastGood->second) != channel.ips.end()) {
    out.push_back(lastGood->second);
  }
  for (const auto& ip : channel.ips) {
    // The last good address uses up one place of the limit. For A, B, C with C last good the order
    // is C, A, B, and a limit of 2 would leave C, A. Duplicates in the list are skipped.
    if (out.size() == maxAddressesPerChannel) break;
    if (std::find(out.begin(), out.end(), ip) == out.end()) out.push_back(ip);
  }
  return out;
}

Task<EdgeConnectionManager::DialOutcome> EdgeConnectionManager::_dialIp(EdgeChannel channel, std::string ip,
                                                                         std::uint16_t port, bool tls,
                                                                         std::shared_ptr<CancelToken> token,
                                                                         SteadyTime deadline) {
  auto self = shared_from_this();
  // A staggered task may start long after the connect began, so both conditions are tested again
  // here. Leaving at this point records no telemetry, as nothing was dialled.
  if (token->cancelled()) throw SocketError("cancelled");
  if (_clock.steadyNow() > deadline) throw TimeoutError("channel " + channel.id + ": overall budget exceeded");

  const auto started = _clock.steadyNow();
  // A system-resolver channel is given a host name instead of an address and has a limit of its
  // own.
  const Duration limit = channel.usesSystemDns() ? Duration(systemDnsConnectTimeout) : Duration(addressConnectTimeout);
  auto dial = awaited::outcome(_dial(ip, port, channel.sni, tls, token, limit));
  auto dialled = co_await std::move(dial);
  const std::exception_ptr failure = dialled.failure;
  std::unique_ptr<HttpStream> socket = dialled.value ? std::move(*dialled.value) : nullptr;
  const auto elapsed = toMillis(_clock.steadyNow() - started);
  if (socket) {
    // Counts every address that connected, even if its socket then loses a race; which channel
    // becomes active is decided in _connect() alone.
    _telemetry.record(channel.id, elapsed, EdgeOutcome::success, channel.sni);
    co_return DialOutcome{std::move(socket), std::move(ip)};
  }
  _telemetry.record(channel.id, elapsed, classify(failure, token->cancelled()), channel.sni);
  // Recorded first, then passed on, so that the race learns of the failure and can go on with the
  // other addresses.
  std::rethrow_exception(failure);
}

Task<std::unique_ptr<HttpStream>> EdgeConnectionManager::_dial(std::string host, std::uint16_t port, std::string sni,
                                                               bool tls, std::shared_ptr<CancelToken> token,
                                                               Duration connectTimeout) {
  // A dialer given in the options replaces the real network dial; the cancel check below holds for
  // both.
  auto dial = _dialer ? _dialer(std::move(host), port, std::move(sni), tls, token, connectTimeout)
                      : _realDial(std::move(host), port, std::move(sni), tls, token, connectTimeout);
  auto socket = co_await std::move(dial);
  // A connect given up while the handshake ran: no success of the route.
  if (token->cancelled()) {
    destroy(socket);
    throw SocketError("cancelled");
  }
  co_return socket;
}

Task<std::unique_ptr<HttpStream>> EdgeConnectionManager::_realDial(std::string host, std::uint16_t port,
                                                                   std::string sni, bool tls,
                                                                   std::shared_ptr<CancelToken> token,
                                                                   Duration connectTimeout) {
  auto self = shared_from_this();
  auto connect = tcp_dial::connect(_executor, host, port, connectTimeout, _clock);
  auto socket = co_await std::move(connect);
  // Checked between TCP and TLS, so that no handshake starts for a connect already given up. The
  // error_code overload keeps a failing close() from hiding the "cancelled" error.
  if (token->cancelled()) {
    boost::system::error_code ignored;
    socket->close(ignored);
    throw SocketError("cancelled");
  }
  if (!tls) co_return std::make_unique<HttpStream>(std::move(socket));
  // The certificate must name the channel's SNI host under the default
  // trust; secure() closes the socket when the handshake fails.
  auto handshake = tls_socket::secure(std::move(socket), _tls, sni, TlsVerify::defaultTrust,
                                      Duration(tlsHandshakeTimeout), _clock);
  auto secured = co_await std::move(handshake);
  co_return std::make_unique<HttpStream>(std::move(secured));
}

void EdgeConnectionManager::_recordSuccess(const EdgeChannel& channel, const std::string& ip) {
  // The first success ever has no active channel to leave, so it is not counted as a failover.
  if (_activeChannelId && *_activeChannelId != channel.id) _telemetry.recordFailover();
  const auto known = _lastGoodIps.find(channel.id);
  // Must be worked out before the two assignments below. With channel "a" active on address 1, a
  // success of "a" on 1 writes nothing, while "a" on 2 writes the new address without counting a
  // failover.
  const bool changed =
      !(_activeChannelId == channel.id && known != _lastGoodIps.end() && known->second == ip);
  _activeChannelId = channel.id;
  _lastGoodIps[channel.id] = ip;
  if (changed) _startPersistLastGood();
}

Task<void> EdgeConnectionManager::_persistLastGood() {
  // The record is taken now, before the first suspension.
  EdgeLastGood record{_activeChannelId, _lastGoodIps,
                      std::chrono::duration_cast<std::chrono::milliseconds>(_clock.wallNow().time_since_epoch()).count()};
  auto store = _store;
  auto write = store->writeLastGood(std::move(record));
  co_await std::move(write);
}

void EdgeConnectionManager::_startPersistLastGood() {
  // Runs apart from the connect, which does not wait for the write. The captured pointer keeps the
  // manager alive until it is done.
  spawn::start(_executor, spawn::invoke([self = shared_from_this()]() -> Task<void> {
    co_await self->_persistLastGood();
  }));
}

void EdgeConnectionManager::penalizeActiveChannel(bool rescue, const std::optional<std::string>& carriedBy) {
  // The channel that carried the failed request, when the connection told
  // us; a pooled connection may well be older than the active channel.
  std::optional<std::string> target = carriedBy && !carriedBy->empty() ? carriedBy : _activeChannelId;
  // The fallback is no channel, so its tag is not banned; only the rescue below can follow.
  if (target && *target != systemResolverFallbackTag) {
    _bans.ban(*target);
    // Once the ban has ended, the channel starts from its list order again instead of the address
    // that led to the rejection.
    _lastGoodIps.erase(*target);
    // A rejection on an older pooled connection bans that connection's channel but leaves a
    // different active channel in place.
    if (_activeChannelId == target) {
      _activeChannelId.reset();
      _telemetry.recordFailover();
    }
    _telemetry.recordEdgeRejection(*target);
    _startPersistLastGood();
  }
  if (rescue) _maybeRescue();
}

Task<std::optional<std::string>> EdgeConnectionManager::_oobHttpGet(std::string url) {
  // Holds the manager until the fetch is over.
  auto self = shared_from_this();
  auto get = edge_oob_http_get::get(_executor, _tls, _clock, std::move(url));
  co_return co_await std::move(get);
}

void EdgeConnectionManager::_maybeRescue() {
  // Without a hook a rescue request does nothing.
  if (_rescueHook) _rescueHook();
}

}  // namespace talpex
