#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/ssl/context.hpp>

#include "app/core/api/edge/edge_bans.h"
#include "app/core/api/edge/edge_channel.h"
#include "app/core/api/edge/edge_ip_store.h"
#include "app/core/api/edge/edge_telemetry.h"
#include "app/core/api/http/http_client.h"
#include "app/core/runtime/clock.h"
#include "app/core/runtime/random_source.h"

namespace talpex {

// Every connection to the backend host goes through here: the edge channels
// are raced against each other (1 s apart) and each channel's addresses
// against each other (250 ms apart), and the first TLS socket that completes
// carries the request. Keeps the active channel, the last good address per
// channel (persisted as EdgeLastGood) and the temporary bans.
//
// Lives on one engine loop; create() it, since connects in flight hold it.
class EdgeConnectionManager : public std::enable_shared_from_this<EdgeConnectionManager> {
 public:
  static constexpr auto rawConnectTimeout = std::chrono::seconds(3);
  static constexpr auto connectBudget = std::chrono::seconds(18);
  static constexpr auto channelStagger = std::chrono::seconds(1);
  static constexpr auto addressStagger = std::chrono::milliseconds(250);
  static constexpr auto systemDnsConnectTimeout = std::chrono::seconds(2);
  static constexpr auto addressConnectTimeout = std::chrono::seconds(3);
  static constexpr auto tlsHandshakeTimeout = std::chrono::seconds(4);
  static constexpr std::size_t maxAddressesPerChannel = 4;
  // The connection tag of a socket from the system-resolver fallback: it
  // carried no channel, so a penalty on it bans none.
  static constexpr const char* systemResolverFallbackTag = "system-resolver-fallback";

  class CancelToken;

  // One TCP (and, with tls, TLS) connection as _dial makes it; the seam
  // where tests of the race logic put a dialler of their own.
  using Dialer = std::function<Task<std::unique_ptr<HttpStream>>(
      std::string host, std::uint16_t port, std::string sni, bool tls, std::shared_ptr<CancelToken> token,
      Duration connectTimeout)>;

  struct Options {
    std::string apiHost;
    // Starts as the built-in bootstrap channels; replaced by the upkeep.
    std::vector<EdgeChannel> channels;
    std::shared_ptr<EdgeIpStore> store;
    // Trust of every socket this makes; must outlive the manager.
    asio::ssl::context* tls = nullptr;
    Clock* clock = nullptr;  // null: Clock::system()
    std::shared_ptr<RandomSource> random;  // null: a SeededRandom seeded securely
    Dialer dialer;  // null: the real TCP and TLS dial
  };

  // Part of one connect: the HTTP client gives up on it through cancel().
  class CancelToken {
   public:
    bool cancelled() const noexcept { return _cancelled; }
    void cancel();
    // The socket the connect hands out: destroyed at once (null returned)
    // when the connect was already cancelled. From then on the HTTP client
    // owns it, and closes it itself when it gave up meanwhile.
    std::unique_ptr<HttpStream> attach(std::unique_ptr<HttpStream> socket);

   private:
    bool _cancelled = false;
  };

  static std::shared_ptr<EdgeConnectionManager> create(Executor executor, Options options);

  // A raw client: 3 s connection time-out, no proxy, every new connection
  // from _connect. Responses and errors carry the id of the channel that
  // carried the connection as their connection tag (empty: not raced).
  std::shared_ptr<HttpClient> createHttpClient();

  // Bans the channel that carried a failed request for 10 minutes, forgets
  // its last good address, and clears it as the active channel when it is
  // that one (which counts a failover). `carriedBy` is the connection tag of
  // the failed response or error; without one the active channel is taken;
  // the system-resolver fallback's tag bans nothing. With rescue the rescue
  // hook runs, also when nothing was banned.
  void penalizeActiveChannel(bool rescue, const std::optional<std::string>& carriedBy = std::nullopt);

  // The rescue that a failed API-host connect and a penalty with rescue
  // run; the upkeep sets it.
  void setRescueHook(std::function<void()> hook) { _rescueHook = std::move(hook); }

  const std::string& apiHost() const noexcept { return _apiHost; }
  const std::vector<EdgeChannel>& channels() const noexcept { return _channels; }
  void setChannels(std::vector<EdgeChannel> channels) { _channels = std::move(channels); }
  const std::optional<std::string>& activeChannelId() const noexcept { return _activeChannelId; }
  void setActiveChannelId(std::optional<std::string> id) { _activeChannelId = std::move(id); }
  std::map<std::string, std::string>& lastGoodIps() noexcept { return _lastGoodIps; }
  EdgeTelemetry& telemetry() noexcept { return _telemetry; }
  EdgeIpStore& store() noexcept { return *_store; }
  RandomSource& random() noexcept { return *_random; }
  Clock& clock() noexcept { return _clock; }
  Executor executor() const { return _executor; }
  // The trust of every socket this makes.
  asio::ssl::context* tlsContext() noexcept { return &_tls; }

 private:
  // The upkeep drives the manager's internals; tests and benchmarks reach
  // them through their peer (testing/edge_manager_peer.h).
  friend class EdgeUpkeep;
  friend struct EdgeManagerPeer;

  struct DialOutcome {
    std::unique_ptr<HttpStream> socket;
    std::string ip;
  };
  struct ChannelWin {
    std::unique_ptr<HttpStream> socket;
    EdgeChannel channel;
    std::string ip;
  };

  EdgeConnectionManager(Executor executor, Options options);
  // The signed-list download for EdgeOobFallback: a plain client of its own
  // (system resolver, this manager's trust, no proxy, no edge dialling).
  Task<std::optional<std::string>> _oobHttpGet(std::string url);
  // Writes {activeChannelId, lastGoodIps, now} as the last-good record.
  Task<void> _persistLastGood();
  std::set<std::string> _bannedChannelIds() { return _bans.bannedIds(); }
  std::vector<std::string> _orderedIps(const EdgeChannel& channel) const;
  Task<std::unique_ptr<HttpStream>> _connect(HttpOrigin origin, std::shared_ptr<CancelToken> token);

  Task<ChannelWin> _dialChannel(EdgeChannel channel, std::uint16_t port, bool tls,
                                 std::shared_ptr<CancelToken> token, SteadyTime deadline);
  Task<DialOutcome> _dialIp(EdgeChannel channel, std::string ip, std::uint16_t port, bool tls,
                             std::shared_ptr<CancelToken> token, SteadyTime deadline);
  Task<std::unique_ptr<HttpStream>> _dial(std::string host, std::uint16_t port, std::string sni, bool tls,
                                          std::shared_ptr<CancelToken> token,
                                          Duration connectTimeout = addressConnectTimeout);
  Task<std::unique_ptr<HttpStream>> _realDial(std::string host, std::uint16_t port, std::string sni, bool tls,
                                              std::shared_ptr<CancelToken> token, Duration connectTimeout);
  void _recordSuccess(const EdgeChannel& channel, const std::string& ip);
  void _startPersistLastGood();
  void _maybeRescue();

  Executor _executor;
  std::string _apiHost;
  std::vector<EdgeChannel> _channels;
  std::shared_ptr<EdgeIpStore> _store;
  asio::ssl::context& _tls;
  Clock& _clock;
  std::shared_ptr<RandomSource> _random;
  Dialer _dialer;
  std::optional<std::string> _activeChannelId;
  std::map<std::string, std::string> _lastGoodIps;
  EdgeBans _bans;
  EdgeTelemetry _telemetry;
  std::function<void()> _rescueHook;
};

}  // namespace talpex
