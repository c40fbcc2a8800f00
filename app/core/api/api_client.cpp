/*
 * Builds the client's layers and repairs requests that fail on the way to the backend. A request
 * passes _onRequest, which stamps and authenticates it, and its outcome then reaches _onResponse
 * or _onError. Both hand an answer that the edge guard rejects to _recoverFromEdgeRejection;
 * _onError may first repeat the request over new connections or through the tunnel. Re-sends go
 * through the same request client and its stages, so marks in the request's extra map are what
 * bound each kind of repair to one attempt. The edge manager is shared by all connection sources
 * and outlives each swap of them.
 */
#include "app/core/api/api_client.h"

#include "app/core/api/api_contract.h"
#include "app/core/api/edge/edge_ip_config.h"
#include "app/core/api/edge/oob/edge_oob_sources.h"
#include "app/core/api/edge/shared_preferences_edge_ip_store.h"
#include "app/core/api/tls_context.h"
#include "build_settings.h"
#include "app/core/runtime/awaited.h"
#include "app/core/runtime/spawn.h"
#include "app/core/utils/credential_storage.h"
#include "app/core/utils/debug_console.h"
#include "app/core/utils/preferences_facility.h"

namespace talpex {

namespace {

constexpr const char* kStartMs = "_startMs";
constexpr const char* kRetried = "_retried";
constexpr const char* kTunnelTried = "_tunnelFallbackAttempted";
constexpr const char* kEdgeRetried = "_edgeRetried";

// A missing map, a missing key and a value that is not a boolean all read as false, so a request
// without marks counts as not yet repaired.
bool flag(const ApiRequest& request, const char* key) {
  if (!request.extra) return false;
  const auto it = request.extra->find(key);
  return it != request.extra->end() && it->is_boolean() && it->get<bool>();
}

// Needs a non-null extra map, unlike flag(). A mark is not taken back once set.
void setFlag(ApiRequest& request, const char* key) { (*request.extra)[key] = true; }

// Until _onRequest stamps the request again, _elapsed then reports -1 instead of a time that
// includes the failed attempt.
void eraseStart(ApiRequest& request) { request.extra->erase(kStartMs); }

// A connectionError alone does not prove that nothing was written, so _onError also looks at
// requestSent() before it repeats a non-GET.
bool isConnectFailure(HttpErrorKind kind) {
  return kind == HttpErrorKind::connectTimeout || kind == HttpErrorKind::connectionError;
}

// Here the connection existed but stopped moving, so the backend may have acted on the request
// already; _onError repeats only GETs after it.
bool isStall(HttpErrorKind kind) {
  return kind == HttpErrorKind::receiveTimeout || kind == HttpErrorKind::sendTimeout;
}

std::string kindText(HttpErrorKind kind) { return std::string(http_error::kindName(kind)); }

// The error's own tag wins over the one on its response. The result is empty when neither is
// known, which tagOrNone turns into nullopt for the edge manager.
std::string connectionTagOf(const ApiRequestError& error) {
  if (!error.connectionTag().empty()) return error.connectionTag();
  return error.response() ? error.response()->connectionTag : std::string();
}

std::optional<std::string> tagOrNone(const std::string& tag) {
  if (tag.empty()) return std::nullopt;
  return tag;
}

}  // namespace

// Construction takes two steps because weak_from_this(), which _init uses, yields an empty pointer
// until a shared_ptr owns the object.
std::shared_ptr<ApiClient> ApiClient::create(Executor executor, Options options) {
  auto client = std::shared_ptr<ApiClient>(new ApiClient(std::move(executor), std::move(options)));
  client->_init();
  return client;
}

ApiClient::Options ApiClient::productOptions() {
  Options options;
  options.baseUrl = std::string("https://") + build_settings::apiHost;
  options.channels = EdgeIpConfig::product().bootstrapChannels();
  options.tls = &TlsContext::shared();
  options.identity = &DeviceInfoManager::instance();
  options.oobKeyTable = edge_oob_key_table::product();
  options.builtInP3Sources = edge_oob_sources::builtIn(edge_oob_sources::Hosts::product());
  return options;
}

// _clock is read from _options after the argument has been moved into it, which works because the
// members are declared in the order executor, options, clock. Keep that order in the header.
ApiClient::ApiClient(Executor executor, Options options)
    : _executor(std::move(executor)),
      _options(std::move(options)),
      _clock(_options.clock ? *_options.clock : Clock::system()) {
  _apiHost = http_request::parseUrl(_options.baseUrl).origin.host;
  if (!_options.tls) _options.tls = &TlsContext::shared();
  if (!_options.identity) _options.identity = &DeviceInfoManager::instance();
  if (!_options.appVersionResolver) _options.appVersionResolver = &ApiClient::_resolveAppVersion;
  if (!_options.store) _options.store = std::make_shared<SharedPreferencesEdgeIpStore>(preferences_facility::instance());
}

// The edge manager must come first, as both the upkeep and _newSource() read _edgeManager. The
// stages are attached last, once the request client exists.
void ApiClient::_init() {
  const auto port = http_request::parseUrl(_options.baseUrl).origin.port;
  EdgeConnectionManager::Options edge;
  edge.apiHost = _apiHost;
  edge.channels = _options.channels;
  edge.store = _options.store;
  edge.tls = _options.tls;
  edge.clock = &_clock;
  edge.random = _options.random;
  edge.dialer = _options.dialer;
  _edgeManager = EdgeConnectionManager::create(_executor, std::move(edge));

  EdgeUpkeep::Options upkeep;
  upkeep.manager = _edgeManager;
  upkeep.apiPort = port;
  upkeep.oobKeyTable = _options.oobKeyTable;
  upkeep.builtInP3Sources = _options.builtInP3Sources;
  upkeep.appVersionResolver = _options.appVersionResolver;
  _upkeep = EdgeUpkeep::create(std::move(upkeep));

  ApiRequestClient::Options settings;
  settings.baseUrl = _options.baseUrl;
  settings.connectTimeout = connectTimeout;
  settings.receiveTimeout = receiveTimeout;
  settings.defaultHeaders = {{std::string(api_contract::contentTypeHeader), std::string(api_contract::jsonMediaType)},
                             {std::string(api_contract::acceptHeader), std::string(api_contract::jsonMediaType)}};
  _requestClient = ApiRequestClient::create(_executor, std::move(settings), _newSource());

  // Nobody waits for the upkeep's start.
  std::weak_ptr<EdgeUpkeep> weakUpkeep = _upkeep;
  // The task holds the upkeep weakly, so a client destroyed during the two-second delay is not
  // kept alive and the start is skipped. The clock is captured as the referenced object, not
  // through this client.
  spawn::start(_executor, spawn::invoke([weakUpkeep, &clock = _clock]() -> Task<void> {
    auto delay = clock.sleepFor(initializeDelay);
    co_await std::move(delay);
    if (auto upkeep = weakUpkeep.lock()) co_await upkeep->initialize();
  }));

  // The client owns the request client, which owns these stages; a strong pointer here would form
  // a cycle and neither would be freed. Once the client is gone, new requests fail, responses pass
  // through unchanged and errors are rethrown as they came.
  std::weak_ptr<ApiClient> weak = weak_from_this();
  ApiInterceptors stages;
  stages.onRequest = [weak](ApiRequest& request) -> Task<void> {
    auto self = weak.lock();
    if (!self) throw StateError("the API client is gone");
    auto stage = self->_onRequest(request);
    co_await std::move(stage);
  };
  stages.onResponse = [weak](ApiRequest& request, ApiHttpResponse response) -> Task<ApiHttpResponse> {
    auto self = weak.lock();
    if (!self) co_return response;
    auto stage = self->_onResponse(request, std::move(response));
    co_return co_await std::move(stage);
  };
  stages.onError = [weak](ApiRequest& request, ApiRequestError error) -> Task<ApiHttpResponse> {
    auto self = weak.lock();
    if (!self) throw error;
    auto stage = self->_onError(request, std::move(error));
    co_return co_await std::move(stage);
  };
  _requestClient->addInterceptors(std::move(stages));
}

// The manager is looked up when the source asks for a raw client, not when the source is made. The
// weak pointer keeps a leftover source from holding the edge layer alive.
std::shared_ptr<ApiConnectionSource> ApiClient::_newSource() {
  std::weak_ptr<EdgeConnectionManager> manager = _edgeManager;
  return std::make_shared<ApiConnectionSource>([manager]() -> std::shared_ptr<HttpClient> {
    auto m = manager.lock();
    if (!m) throw StateError("the edge layer is gone");
    return m->createHttpClient();
  });
}

// --- Token, version, reports -------------------------------------------------

Task<void> ApiClient::saveToken(std::string token) {
  auto write = CredentialStorage::write(tokenKey, std::move(token));
  co_await std::move(write);
}

Task<std::optional<std::string>> ApiClient::getToken() {
  auto read = CredentialStorage::read(tokenKey);
  co_return co_await std::move(read);
}

Task<void> ApiClient::clearToken() {
  auto remove = CredentialStorage::remove(tokenKey);
  co_await std::move(remove);
}

Task<ApiHttpResponse> ApiClient::getAppVersion(std::string platform, std::shared_ptr<HttpCancelToken> cancelToken,
                                               std::optional<std::string> locale) {
  // Keeps the client alive until the answer arrives. The stages hold it only weakly, so without
  // this a released client could fail the request halfway.
  auto self = shared_from_this();
  ApiRequest request;
  request.method = "GET";
  request.path = "/version";
  request.query.emplace_back("platform", std::move(platform));
  if (locale) request.query.emplace_back("locale", std::move(*locale));
  request.cancelToken = std::move(cancelToken);
  auto send = _requestClient->send(std::move(request));
  co_return co_await std::move(send);
}

Task<int> ApiClient::postNodeTelemetry(Json payload) {
  // The local copy keeps the upkeep alive across the await even if the client is released
  // meanwhile.
  auto upkeep = _upkeep;
  auto post = upkeep->postNodeTelemetry(std::move(payload));
  co_return co_await std::move(post);
}

SharedTask<void> ApiClient::warmUpEdgeIps() { return _upkeep->prewarm(); }

// Only the connection source is swapped. The edge manager stays, and with it the penalties
// reported to it so far.
void ApiClient::resetConnections() { _requestClient->setConnectionSource(_newSource()); }

Task<void> ApiClient::renewConnections() {
  resetConnections();
  auto warm = warmUpEdgeIps();
  // Turns a failed prewarm into a value, which is dropped here, so the failure does not reach the
  // request waiting to be repeated.
  auto warming = awaited::failure(warm.wait());
  co_await std::move(warming);
}

// A GET that ends in connectTimeout with the tunnel up and no earlier try qualifies. The same case
// with POST does not, nor does a GET with badResponse, since an answer did arrive.
bool ApiClient::isTunnelFallbackEligible(bool alreadyTried, bool tunnelConnected, std::string_view method,
                                         HttpErrorKind kind) {
  return api_request::upper(method) == "GET" && (isConnectFailure(kind) || isStall(kind)) && !alreadyTried &&
         tunnelConnected;
}

std::optional<std::string> ApiClient::_resolveAppVersion() {
  std::string version = build_settings::version;
  if (version.empty()) return std::nullopt;
  return version;
}

// --- Interceptors ------------------------------------------------------------

void ApiClient::_say(const std::string& line) const { debug_console::say(_options.console, line); }

// Wall-clock time, used only for the durations in debug lines; no timeout depends on it.
std::int64_t ApiClient::_nowMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(_clock.wallNow().time_since_epoch()).count();
}

// A stamp of 1000 read at 1250 gives "250". Without an integer stamp the result is "-1", so a log
// line can still be written.
std::string ApiClient::_elapsed(const ApiRequest& request) const {
  const auto it = request.extra->find(kStartMs);
  if (it == request.extra->end() || !it->is_number_integer()) return "-1";
  return std::to_string(_nowMs() - it->get<std::int64_t>());
}

Task<void> ApiClient::_onRequest(ApiRequest& request) {
  auto self = shared_from_this();
  (*request.extra)[kStartMs] = _nowMs();
  // Replaces the client's 30 seconds, and whatever the caller had set, with 10, so that a stalled
  // GET reaches the retry in _onError sooner.
  if (api_request::upper(request.method) == "GET") request.receiveTimeout = getReceiveTimeout;
  auto identity = _options.identity->getHeaders();
  // Device headers are best effort: if they can't be had, the failure is logged and the request
  // goes out without them. The token read below has no such handler.
  try {
    const auto headers = co_await std::move(identity);
    for (const auto& [name, value] : *headers) request.setHeader(name, value);
  } catch (const std::exception& e) {
    _say("Failed to add device headers: " + errors::describe(e));
  }
  // An unreadable store fails the request here, at once.
  auto read = CredentialStorage::read(tokenKey);
  // Read on each pass, re-sends included, so a token saved or cleared in between takes effect.
  // Without a token the request goes out with no Authorization header, as a sign-in must.
  auto token = co_await std::move(read);
  if (token) request.setHeader(api_contract::authorizationHeader, std::string(api_contract::bearerPrefix) + *token);
}

std::optional<EdgeRejection> ApiClient::_inspectEdge(const ApiHttpResponse& response) const {
  // The decoded JSON of a JSON answer, never its text: a business answer
  // that quotes a CDN page must not read as one.
  std::optional<std::string_view> contentType;
  // mimeType() serves only to tell an absent header from an empty one. The guard gets the raw
  // header text, and since contentType is a view into it, the string has to live until the
  // inspection is done.
  const auto value = response.mimeType();
  std::string header = response.header("content-type");
  if (value) contentType = header;
  return EdgeResponseGuard::inspect(response.guardBody(), contentType, response.status);
}

Task<ApiHttpResponse> ApiClient::_onResponse(ApiRequest& request, ApiHttpResponse response) {
  auto self = shared_from_this();
  _say("[API " + std::to_string(response.status) + "] " + request.method + " " + request.path + " (" +
       _elapsed(request) + "ms)");
  // A success status does not settle the matter: the guard judges body and content type too, so a
  // rejected answer is recovered here instead of reaching the caller as data.
  const auto rejection = _inspectEdge(response);
  if (!rejection) co_return response;
  auto recover = _recoverFromEdgeRejection(request, *rejection, response.connectionTag);
  co_return co_await std::move(recover);
}

// Tries the repairs in order: a re-send over renewed connections, the tunnel, then edge failover
// if the error carries a rejected answer. Each step returns on success; if none applies, the
// original error is thrown.
Task<ApiHttpResponse> ApiClient::_onError(ApiRequest& request, ApiRequestError error) {
  auto self = shared_from_this();
  const auto method = api_request::upper(request.method);
  const auto kind = error.kind();
  const std::string status = error.response() ? std::to_string(error.response()->status) : "null";
  _say("[API Error] " + request.method + " " + request.path + ": " + error.message() + " (after " +
       _elapsed(request) + "ms, type=" + kindText(kind) + ", status=" + status + ")");
  const bool get = method == "GET";
  const bool connectFailure = isConnectFailure(kind);
  const bool stall = isStall(kind);

  // The tag names the connection that stalled, which need not belong to the channel active by now.
  // This runs before the renewal below, so the prewarm starts with the penalty already reported,
  // and it applies to non-GETs too, though they are not repeated.
  if (stall) _edgeManager->penalizeActiveChannel(false, tagOrNone(connectionTagOf(error)));

  // A request the backend may have acted on is not sent again: a non-GET
  // goes once more only when none of it was written.
  const bool mayResend = get || !error.requestSent();
  // A POST with connectionError is repeated if nothing was written, but not once part of it went
  // out. A POST with receiveTimeout is not repeated; a GET with the same error is.
  if (!flag(request, kRetried) && ((connectFailure && mayResend) || (get && stall))) {
    _say("[API Retry] " + method + " " + request.path + " (was " + kindText(kind) + ")");
    auto renew = renewConnections();
    co_await std::move(renew);
    // Has to be set before the send: the re-send comes back through these stages, and without the
    // mark a second failure would start yet another retry.
    setFlag(request, kRetried);
    eraseStart(request);
    auto again = _requestClient->send(request);
    try {
      co_return co_await std::move(again);
    } catch (const ApiRequestError& e) {
      _say("[API Retry Failed] " + request.path + ": " + e.message());
    } catch (const std::exception& e) {
      _say("[API Retry Failed] " + request.path + ": " + errors::describe(e));
    }
  }

  // Asked after the retry, so the answer reflects the tunnel's state now. With no predicate set,
  // the tunnel counts as down.
  const bool tunnelUp = _isVpnConnected ? _isVpnConnected() : false;
  if (isTunnelFallbackEligible(flag(request, kTunnelTried), tunnelUp, method, kind)) {
    setFlag(request, kTunnelTried);
    // Holds an error answer that came through the tunnel and passed the edge inspection. It is the
    // backend's verdict and replaces the first error: a connect timeout followed by a 403 through
    // the tunnel reaches the caller as the 403.
    std::optional<ApiRequestError> final;
    auto tunnel = _fetchThroughVpnTunnel(request);
    try {
      auto response = co_await std::move(tunnel);
      // The tunnel's client has no stages of its own, so its answer has not been inspected yet.
      if (const auto rejection = _inspectEdge(response)) {
        _say("[API Tunnel Fallback] " + request.path + " rejected: " + rejection->text());
      } else {
        _say("[API Tunnel Fallback] " + method + " " + request.path + " succeeded");
        co_return response;
      }
    } catch (const ApiRequestError& e) {
      if (e.kind() == HttpErrorKind::badResponse && e.apiResponse() && !_inspectEdge(*e.apiResponse())) {
        final = e;
      } else {
        _say("[API Tunnel Fallback Failed] " + request.path + ": " + e.message());
      }
    } catch (const std::exception& e) {
      _say("[API Tunnel Fallback Failed] " + request.path + ": " + errors::describe(e));
    }
    if (final) {
      // The tunnel's answer is the backend's own: it may report a revoked device too.
      _checkDeviceRevoked(request, final->apiResponse());
      throw *final;
    }
  }

  // Inspected before the revocation check, so that a rejected page is handled as an edge problem
  // and not read as a statement about the device.
  if (error.apiResponse()) {
    if (const auto rejection = _inspectEdge(*error.apiResponse())) {
      auto recover = _recoverFromEdgeRejection(request, *rejection, connectionTagOf(error));
      co_return co_await std::move(recover);
    }
  }
  _checkDeviceRevoked(request, error.apiResponse());
  throw error;
}

// Acts only on a JSON object whose errorCode is a string, and only if status and code both match.
// A 401 with another code does nothing, nor does a 403 with DEVICE_REVOKED. The type check must
// precede get_ref, which throws on a value that is not a string.
void ApiClient::_checkDeviceRevoked(const ApiRequest& request, const std::optional<ApiHttpResponse>& response) {
  if (!response || !response->dataIsJson || !response->data.is_object()) return;
  const auto code = response->data.find(api_contract::errorCodeKey);
  if (code == response->data.end() || !code->is_string()) return;
  if (!api_contract::isDeviceRevoked(response->status, code->get_ref<const std::string&>())) return;
  _say("[API] DEVICE_REVOKED on " + request.path + " \u2192 trigger logout");
  if (_onDeviceRevoked) {
    // Started, not awaited: the request fails on at once.
    auto callback = _onDeviceRevoked;
    // The posted handler owns a copy of the callback, so it stays valid if the callback is
    // replaced or the client released before it runs.
    asio::post(_executor, [callback] { callback(); });
  }
}

// Reported as a connectionError with no response attached, so that callers treat the API as
// unreachable instead of reading a foreign page's status and body as the backend's.
ApiRequestError ApiClient::_edgeRejectedError(const ApiRequest& request, const EdgeRejection& rejection) {
  const auto text = rejection.text();
  ApiRequestError error(
      HttpError(HttpErrorKind::connectionError,
                "\u63a7\u5236\u9762\u5165\u53e3\u88ab\u4e2d\u95f4\u5c42\u62e6\u622a\uff08" + text +
                    "\uff09\uff0c\u5df2\u5c1d\u8bd5\u5207\u6362\u901a\u9053\u4ecd\u4e0d\u53ef\u8fbe"),
      request);
  error.setUnderlying("edge rejected: " + text);
  return error;
}

// On the first rejection the request is marked and sent once more. If that is rejected too, the
// stages call this method again, which finds the mark, reports the penalty, swaps the source and
// throws without another send.
Task<ApiHttpResponse> ApiClient::_recoverFromEdgeRejection(ApiRequest request, EdgeRejection rejection,
                                                           std::string carriedBy) {
  auto self = shared_from_this();
  _say("[API] edge rejection on " + request.path + ": " + rejection.text());
  const bool retried = flag(request, kEdgeRetried);
  _edgeManager->penalizeActiveChannel(!retried, tagOrNone(carriedBy));
  // Without a new source the re-send could travel over a kept connection to the very channel that
  // was just penalised.
  resetConnections();
  if (!retried) {
    setFlag(request, kEdgeRetried);
    eraseStart(request);
    std::optional<ApiRequestError> final;
    auto again = _requestClient->send(request);
    try {
      auto response = co_await std::move(again);
      if (!_inspectEdge(response)) {
        _say("[API] edge failover succeeded for " + request.path);
        co_return response;
      }
    } catch (const ApiRequestError& e) {
      // An error status that passes the inspection means the failover worked and the backend
      // itself refused, for example with a 404. That error goes to the caller in place of the edge
      // rejection.
      if (e.kind() == HttpErrorKind::badResponse && e.apiResponse() && !_inspectEdge(*e.apiResponse())) {
        final = e;
      } else {
        _say("[API] edge failover retry still rejected: " + e.message());
      }
    } catch (const std::exception& e) {
      _say("[API] edge failover retry failed: " + errors::describe(e));
    }
    if (final) throw *final;
  }
  throw _edgeRejectedError(request, rejection);
}

// Makes a single attempt on a client built for this request. That client gets no interceptors, so
// a failure can't start further repairs, and the device and bearer headers are the ones _onRequest
// already put on the request.
Task<ApiHttpResponse> ApiClient::_fetchThroughVpnTunnel(ApiRequest request) {
  auto self = shared_from_this();
  // CONNECT through the tunnel's local proxy, then TLS to the API host,
  // verified as always: the proxy never sees the request in clear.
  HttpClientOptions options;
  options.proxy = _options.tunnelProxy;
  auto raw = HttpClient::create(_executor, *_options.tls, std::move(options), _clock);
  // A copy of the main client's settings, so base URL, default headers and timeouts are the same
  // on both routes.
  auto settings = _requestClient->options();
  auto client = ApiRequestClient::create(_executor, std::move(settings),
                                         std::make_shared<ApiConnectionSource>([raw] { return raw; }));
  auto copy = request.detachedCopy();
  setFlag(copy, kTunnelTried);
  auto send = client->send(std::move(copy));
  // The raw client serves this one request, so it is closed on success and on failure alike, and
  // the failure still goes on to the caller.
  try {
    auto response = co_await std::move(send);
    raw->close(true);
    co_return response;
  } catch (...) {
    raw->close(true);
    throw;
  }
}

}  // namespace talpex
