#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ssl/context.hpp>

#include "app/core/api/api_request_client.h"
#include "app/core/api/edge/edge_connection_manager.h"
#include "app/core/api/edge/edge_upkeep.h"
#include "app/core/api/http/connection_factory.h"
#include "app/core/runtime/random_source.h"
#include "app/core/runtime/shared_task.h"
#include "app/core/utils/device_info_manager.h"

namespace talpex {

// The app's single client of the backend API: the request client that every
// repository sends through, with the interceptors that time, authenticate
// and repair requests (a transport retry over freshly prewarmed channels, a
// re-send through the tunnel's local proxy, a re-send on another channel
// after an edge rejection), the edge layer under it, and the bearer token.
//
// Lives on the engine loop; create() it, since requests hold it.
class ApiClient : public std::enable_shared_from_this<ApiClient> {
 public:
  static constexpr auto connectTimeout = std::chrono::seconds(30);
  static constexpr auto receiveTimeout = std::chrono::seconds(30);
  static constexpr auto getReceiveTimeout = std::chrono::seconds(10);
  static constexpr auto initializeDelay = std::chrono::seconds(2);
  static constexpr const char* tokenKey = "auth_token";

  struct Options {
    // "https://<apiHost>" (tests add a port); the edge layer's API host is its host.
    std::string baseUrl;
    // The channels to start from (the built-in bootstrap channels).
    std::vector<EdgeChannel> channels;
    // Null: a SharedPreferencesEdgeIpStore over the preferences facility.
    std::shared_ptr<EdgeIpStore> store;
    asio::ssl::context* tls = nullptr;  // must outlive the client
    Clock* clock = nullptr;             // null: Clock::system()
    std::shared_ptr<RandomSource> random;
    DeviceInfoManager* identity = nullptr;  // must outlive the client
    // The tunnel's local mixed inbound.
    HttpProxy tunnelProxy{"127.0.0.1", 2080, "", ""};
    // Where debug lines go; empty: standard output.
    std::function<void(const std::string&)> console;
    std::vector<edge_oob_key_table::Entry> oobKeyTable;
    std::vector<std::string> builtInP3Sources;
    std::function<std::optional<std::string>()> appVersionResolver;
    // Null: the real dial (tests of the logic script it).
    EdgeConnectionManager::Dialer dialer;
  };

  static std::shared_ptr<ApiClient> create(Executor executor, Options options);
  // The product's options: the build settings' host, channels and signed-list
  // keys and sources, TlsContext::shared() and DeviceInfoManager::instance().
  static Options productOptions();

  const std::shared_ptr<ApiRequestClient>& requestClient() const noexcept { return _requestClient; }
  const std::shared_ptr<EdgeConnectionManager>& edgeManager() const noexcept { return _edgeManager; }
  const std::shared_ptr<EdgeUpkeep>& upkeep() const noexcept { return _upkeep; }

  // "auth_token" in the credential store; store failures reach the caller.
  Task<void> saveToken(std::string token);
  Task<std::optional<std::string>> getToken();
  Task<void> clearToken();

  // GET /version?platform=..&locale=.. (the raw response).
  Task<ApiHttpResponse> getAppVersion(std::string platform, std::shared_ptr<HttpCancelToken> cancelToken = nullptr,
                                      std::optional<std::string> locale = std::nullopt);
  // The HTTP status of the node report; 0 on any failure. Never throws.
  Task<int> postNodeTelemetry(Json payload);
  // The running prewarm, joined rather than repeated.
  SharedTask<void> warmUpEdgeIps();
  // A new, empty raw client for the next requests; requests in flight
  // finish on the old one, whose idle connections end by themselves.
  void resetConnections();
  // Fresh connections, warmed: resetConnections, then the prewarm awaited.
  // Never fails (a failed prewarm still leaves the channels to race).
  Task<void> renewConnections();

  void setOnDeviceRevoked(std::function<void()> callback) { _onDeviceRevoked = std::move(callback); }
  void setIsVpnConnected(std::function<bool()> predicate) { _isVpnConnected = std::move(predicate); }

  static bool isTunnelFallbackEligible(bool alreadyTried, bool tunnelConnected, std::string_view method,
                                       HttpErrorKind kind);

 private:
  friend struct ApiClientPeer;  // the tests' way in (testing/api_client_peer.h)

  // The app's version from the package information; none on failure.
  static std::optional<std::string> _resolveAppVersion();

  // Interceptor stages.
  Task<void> _onRequest(ApiRequest& request);
  Task<ApiHttpResponse> _onResponse(ApiRequest& request, ApiHttpResponse response);
  Task<ApiHttpResponse> _onError(ApiRequest& request, ApiRequestError error);
  // `carriedBy`: the connection tag of the rejected answer.
  Task<ApiHttpResponse> _recoverFromEdgeRejection(ApiRequest request, EdgeRejection rejection, std::string carriedBy);
  Task<ApiHttpResponse> _fetchThroughVpnTunnel(ApiRequest request);

  ApiClient(Executor executor, Options options);
  void _init();
  std::shared_ptr<ApiConnectionSource> _newSource();
  std::optional<EdgeRejection> _inspectEdge(const ApiHttpResponse& response) const;
  static ApiRequestError _edgeRejectedError(const ApiRequest& request, const EdgeRejection& rejection);
  void _checkDeviceRevoked(const ApiRequest& request, const std::optional<ApiHttpResponse>& response);
  void _say(const std::string& line) const;
  std::int64_t _nowMs() const;
  std::string _elapsed(const ApiRequest& request) const;

  Executor _executor;
  Options _options;
  Clock& _clock;
  std::string _apiHost;
  std::shared_ptr<EdgeConnectionManager> _edgeManager;
  std::shared_ptr<EdgeUpkeep> _upkeep;
  std::shared_ptr<ApiRequestClient> _requestClient;
  std::function<void()> _onDeviceRevoked;
  std::function<bool()> _isVpnConnected;
};

}  // namespace talpex
