/*
 * Keeps the connection manager supplied with channels and addresses, and reports how its dials
 * went. Channels come from the stored cache, from the API's list or, when a rescue gets nothing
 * from the API, from a signed list; newly obtained lists are also written to the store. The
 * manager's hook starts rescues, prewarming probes addresses and fills the last-good map, and a
 * repeating timer sends the telemetry. Objects are built through create, and only initialize
 * starts the reports. The coroutines hold a shared pointer to the object so that it outlives their
 * suspensions.
 */
#include "app/core/api/edge/edge_upkeep.h"

#include <algorithm>
#include <map>

#include "app/core/api/edge/edge_address.h"
#include "app/core/api/edge/oob/edge_ed25519.h"
#include "app/core/api/edge/edge_json.h"
#include "app/core/api/edge/oob/edge_oob_sources.h"
#include "app/core/api/edge/edge_response_guard.h"
#include "app/core/runtime/spawn.h"
#include "app/core/runtime/utf_text.h"

namespace talpex {

namespace {

constexpr const char* kJsonUtf8 = "application/json; charset=utf-8";

// The media type without parameters, in lower case: "Text/HTML; charset=utf-8" gives "text/html".
// Only the first Content-Type header is looked at.
std::optional<std::string> mimeOf(const HttpResponse& response) {
  for (const auto& [name, value] : response.headers) {
    if (utf_text::asciiLower(name) != "content-type") continue;
    auto mime = value.substr(0, value.find(';'));
    while (!mime.empty() && mime.back() == ' ') mime.pop_back();
    return utf_text::asciiLower(mime);
  }
  return std::nullopt;
}

// The first healthy probe of a prewarm race.
struct HealthRace {
  // Probes still running. The last one to finish settles the race even when none was healthy, so
  // the waiting coroutine is not left suspended.
  std::size_t pending = 0;
  std::optional<std::string> winner;
  bool settled = false;
  std::function<void()> waiter;

  // Only the first call has an effect; probes that finish later find the race settled.
  void settle() {
    if (settled) return;
    settled = true;
    if (auto w = std::move(waiter)) w();
  }
  template <typename Token>
  auto asyncWait(Executor executor, Token&& token) {
    return asio::async_initiate<Token, void()>(
        [this, executor](auto handler) {
          // std::function needs a copyable target and the completion handler may be move-only, so
          // the handler lives behind a shared pointer.
          auto shared = std::make_shared<decltype(handler)>(std::move(handler));
          auto ex = asio::get_associated_executor(*shared, executor);
          // Posted, not called, so that the coroutine does not resume inside settle() or inside
          // this initiation.
          waiter = [shared, ex]() mutable { asio::post(ex, [shared]() mutable { std::move(*shared)(); }); };
          // The race may have been settled before the wait began. settle() will not fire again, so
          // the waiter is run here.
          if (settled) std::exchange(waiter, nullptr)();
        },
        token);
  }
};

}  // namespace

std::shared_ptr<EdgeUpkeep> EdgeUpkeep::create(Options options) {
  // Weak pointers and shared_from_this need a shared owner, so the hook and the seeding are set up
  // after construction.
  auto upkeep = std::shared_ptr<EdgeUpkeep>(new EdgeUpkeep(std::move(options)));
  std::weak_ptr<EdgeUpkeep> weak = upkeep;
  // Held weakly: the manager must not keep its upkeep alive.
  upkeep->_manager.setRescueHook([weak] {
    if (auto self = weak.lock()) self->_maybeRescue();
  });
  // Seeds in the background. initialize() seeds as well, and the checks in _seedFromStore keep the
  // second pass from replacing channels, active channel or addresses that are already set.
  spawn::start(upkeep->_manager.executor(), spawn::invoke([upkeep]() -> Task<void> {
    auto seed = upkeep->_seedFromStore();
    co_await std::move(seed);
  }));
  return upkeep;
}

// Members are built in the order of their declaration, so _options must be declared before
// _manager, and _manager before the gates that take its clock. _options.manager keeps the
// referenced manager alive.
EdgeUpkeep::EdgeUpkeep(Options options)
    : _options(std::move(options)),
      _manager(*_options.manager),
      _rescueGate(_manager.clock(), rescueSpacing),
      _oobGate(_manager.clock(), oobSpacing) {
  std::weak_ptr<EdgeConnectionManager> weak = _options.manager;
  // Holds the manager weakly; once it is gone, a download simply yields nothing.
  EdgeOobHttpGet download = [weak](std::string url) -> Task<std::optional<std::string>> {
    auto manager = weak.lock();
    if (!manager) co_return std::nullopt;
    auto get = manager->_oobHttpGet(std::move(url));
    co_return co_await std::move(get);
  };
  // The store as a shared pointer that keeps its manager alive.
  std::shared_ptr<EdgeIpStore> store(_options.manager, &_manager.store());
  _oob = std::make_unique<EdgeOobFallback>(edge_oob_key_table::decode(_options.oobKeyTable), std::move(download),
                                           std::move(store), &edge_ed25519::edgeEd25519Verify);
}

// Wall clock, because the result is compared with stored stamps, which must still mean something
// after a restart.
std::int64_t EdgeUpkeep::_nowMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(_manager.clock().wallNow().time_since_epoch()).count();
}

std::string EdgeUpkeep::_apiUrl(const std::string& path) const {
  HttpOrigin origin{"https", _manager.apiHost(), _options.apiPort};
  return origin.key() + path;
}

// --- Seeding and channels ----------------------------------------------------

Task<void> EdgeUpkeep::_seedFromStore() {
  auto self = shared_from_this();
  auto& store = _manager.store();
  auto readCache = store.readCache();
  const auto cache = co_await std::move(readCache);
  if (cache) {
    if (!cache->p3Sources.empty()) _p3Sources = cache->p3Sources;
    auto effective = cache->effectiveChannels(_manager.apiHost());
    // The age of the cache is not checked here, as there may be nothing better yet. Channels
    // applied while the store was being read take precedence.
    if (!_channelsLoaded && !effective.empty()) {
      _manager.setChannels(_withAnycast(std::move(effective)));
      _channelsLoaded = true;
    }
  }
  auto readLastGood = store.readLastGood();
  const auto lastGood = co_await std::move(readLastGood);
  if (lastGood && !lastGood->isStale(_nowMs())) {
    if (!_manager.activeChannelId()) _manager.setActiveChannelId(lastGood->channelId);
    // emplace leaves an address that is already in the map as it is, so a stored one does not
    // displace it.
    for (const auto& [id, ip] : lastGood->ips) _manager.lastGoodIps().emplace(id, ip);
  }
  if (!_manager.lastGoodIps().count("cf-primary")) {
    auto readLegacy = store.readLastGoodIp();
    const auto legacy = co_await std::move(readLegacy);
    // Asked again after the wait, since the entry may have been filled during the read. The old
    // address carries no stamp, so it is used whatever its age.
    if (legacy && !_manager.lastGoodIps().count("cf-primary")) _manager.lastGoodIps()["cf-primary"] = *legacy;
  }
}

// Puts a cfAnycast channel for the API host in front when no channel uses system DNS; otherwise
// the list keeps its order.
std::vector<EdgeChannel> EdgeUpkeep::_withAnycast(std::vector<EdgeChannel> channels) const {
  const bool hasSystemResolver =
      std::any_of(channels.begin(), channels.end(), [](const EdgeChannel& c) { return c.usesSystemDns(); });
  if (hasSystemResolver) return channels;
  std::vector<EdgeChannel> out{EdgeChannel::cfAnycast(_manager.apiHost())};
  for (auto& channel : channels) out.push_back(std::move(channel));
  return out;
}

// Replaces the channels, then drops what refers to ids that are gone: the active channel and
// last-good addresses. The new list has to be set first, because both checks read it back from the
// manager.
void EdgeUpkeep::_applyChannels(std::vector<EdgeChannel> channels) {
  _manager.setChannels(_withAnycast(std::move(channels)));
  _channelsLoaded = true;
  const auto& now = _manager.channels();
  auto known = [&now](const std::string& id) {
    return std::any_of(now.begin(), now.end(), [&id](const EdgeChannel& c) { return c.id == id; });
  };
  if (const auto& active = _manager.activeChannelId(); active && !known(*active)) _manager.setActiveChannelId(std::nullopt);
  auto& lastGood = _manager.lastGoodIps();
  for (auto it = lastGood.begin(); it != lastGood.end();) {
    // erase returns the next element, so the loop does not step on from an erased one.
    it = known(it->first) ? std::next(it) : lastGood.erase(it);
  }
}

// Merges by id: a signed channel replaces its namesake in place, a new one goes to the end and the
// others stay. With A and B in use and B and C signed, the merged list is A, the signed B, C.
void EdgeUpkeep::_applyP3Channels(const std::vector<EdgeChannel>& signedChannels) {
  std::vector<EdgeChannel> merged = _manager.channels();
  for (const auto& channel : signedChannels) {
    auto same = std::find_if(merged.begin(), merged.end(), [&](const EdgeChannel& c) { return c.id == channel.id; });
    if (same != merged.end()) {
      *same = channel;
    } else {
      merged.push_back(channel);
    }
  }
  _applyChannels(merged);
  // The merged list is stored like a fetched one, stamped now and with the default lifetime, so a
  // later refresh judges it by the same age check.
  EdgeIpCache cache;
  cache.channels = _manager.channels();
  cache.ttlSeconds = EdgeIpCache::defaultTtlSeconds;
  cache.fetchedAtMs = _nowMs();
  cache.p3Sources = _p3Sources.value_or(std::vector<std::string>{});
  auto store = std::shared_ptr<EdgeIpStore>(_options.manager, &_manager.store());
  // The coroutine holds the store and, through it, the manager, so the write does not depend on
  // this object staying alive.
  spawn::start(_manager.executor(), spawn::invoke([store, cache]() -> Task<void> {
    auto write = store->writeCache(cache);
    co_await std::move(write);
  }));
}

// --- Remote list -------------------------------------------------------------

std::optional<EdgeIpCache> EdgeUpkeep::readRemoteList(const Json& body, std::int64_t nowMs) {
  if (!body.is_object()) return std::nullopt;
  const auto data = body.find("data");
  if (data == body.end() || !data->is_object()) return std::nullopt;
  EdgeIpCache cache;
  if (const auto ips = data->find("ips"); ips != data->end() && ips->is_array()) {
    for (const auto& entry : *ips) {
      if (entry.is_string() && edge_address::isIpLiteral(entry.get_ref<const std::string&>())) {
        cache.ips.push_back(entry.get<std::string>());
      }
    }
  }
  if (const auto channels = data->find("channels"); channels != data->end()) {
    cache.channels = EdgeChannel::parseList(*channels);
  }
  // A reply with neither a usable address nor a channel counts as no answer, so refreshFromRemote
  // does not overwrite the cache with it.
  if (cache.ips.empty() && cache.channels.empty()) return std::nullopt;
  const auto ttl = edge_json::integer(*data, "ttlSeconds");
  // A lifetime of 0 or -5 falls back to the default, as a missing one does.
  cache.ttlSeconds = ttl && *ttl >= 1 ? *ttl : EdgeIpCache::defaultTtlSeconds;
  cache.fetchedAtMs = nowMs;
  cache.updatedAt = edge_json::text(*data, "updatedAt");
  if (const auto sources = data->find("p3Sources"); sources != data->end()) {
    cache.p3Sources = EdgeIpCache::parseP3Sources(*sources);
  }
  return cache;
}

// True only when a newly fetched list was applied. The order is a fresh cache unless forced, then
// the network, then the cache at any age, so channels may have changed even when the result is
// false. _rescue takes false as the sign to go on to the signed list.
Task<bool> EdgeUpkeep::refreshFromRemote(bool force) {
  auto self = shared_from_this();
  const auto& apiHost = _manager.apiHost();
  // Read even when forced, because it is the fallback if the fetch brings nothing.
  auto readCache = _manager.store().readCache();
  const auto cache = co_await std::move(readCache);
  if (!force && cache && cache->isFresh(_nowMs())) {
    auto effective = cache->effectiveChannels(apiHost);
    if (!effective.empty()) {
      _applyChannels(std::move(effective));
      co_return false;
    }
  }
  auto fetch = _fetchEdgeIps();
  const auto fetched = co_await std::move(fetch);
  if (fetched) {
    auto effective = fetched->effectiveChannels(apiHost);
    if (!effective.empty()) {
      auto write = _manager.store().writeCache(*fetched);
      co_await std::move(write);
      if (!fetched->p3Sources.empty()) _p3Sources = fetched->p3Sources;
      _applyChannels(std::move(effective));
      co_return true;
    }
  }
  if (cache) {
    auto effective = cache->effectiveChannels(apiHost);
    if (!effective.empty()) _applyChannels(std::move(effective));
  }
  co_return false;
}

Task<std::optional<EdgeIpCache>> EdgeUpkeep::_fetchEdgeIps() {
  auto self = shared_from_this();
  // One channel still gets 2 tries, three get 3 and nine get 4.
  const auto tries = std::clamp<std::size_t>(_manager.channels().size(), 2, 4);
  for (std::size_t i = 0; i < tries; ++i) {
    auto once = _fetchEdgeIpsOnce();
    auto got = co_await std::move(once);
    if (got.cache) co_return got.cache;
    // Another try follows only a rejected reply, where a channel can be blamed. A failed
    // connection or an unreadable list ends the loop at once.
    if (!got.rejection) co_return std::nullopt;
    // The next try's connect races the remaining channels.
    _manager.penalizeActiveChannel(false, got.carriedBy.empty() ? std::nullopt : std::optional(got.carriedBy));
  }
  co_return std::nullopt;
}

Task<EdgeUpkeep::FetchOnce> EdgeUpkeep::_fetchEdgeIpsOnce() {
  auto self = shared_from_this();
  auto client = _manager.createHttpClient();
  HttpRequest request;
  request.url = _apiUrl("/config/edge-ips");
  request.sendTimeout = requestLimit;
  request.receiveTimeout = requestLimit;
  request.bodyTimeout = requestLimit;
  std::optional<HttpResponse> response;
  auto send = client->send(std::move(request));
  try {
    response = co_await std::move(send);
  } catch (const HttpError& e) {
    // A refused status still carries the answer for the guard.
    if (e.response()) {
      response = e.response();
      // The tag tells _fetchEdgeIps which channel to penalize, so it is taken from the exception
      // when the response lacks it.
      if (response->connectionTag.empty()) response->connectionTag = e.connectionTag();
    }
  } catch (...) {
  }
  client->close(true);
  FetchOnce out;
  // A body that is not valid UTF-8 leaves before the guard sees it, so it sets no rejection and
  // causes no further try.
  if (!response || !utf_text::isValidUtf8(response->body)) co_return out;
  const auto mime = mimeOf(*response);
  out.rejection = EdgeResponseGuard::inspect(std::string_view(response->body),
                                             mime ? std::optional<std::string_view>(*mime) : std::nullopt,
                                             response->status);
  out.carriedBy = response->connectionTag;
  // An error in the backend's own format, such as a 403 with a "code" member, passes the guard,
  // but only a 200 is read as a list.
  if (out.rejection || response->status != 200) co_return out;
  try {
    out.cache = readRemoteList(json_read::parse(response->body), _nowMs());
  } catch (const Error&) {
  }
  co_return out;
}

// --- Rescue and signed list --------------------------------------------------

void EdgeUpkeep::_maybeRescue() {
  // The flag is tested first, because tryStart stamps a start: a call during a running rescue must
  // not use one up.
  if (_rescueInFlight || !_rescueGate.tryStart()) return;
  _rescueInFlight = true;
  // The random wait spreads out the requests of clients whose channels fail at the same moment.
  const auto delayMs = _manager.random().nextInt(rescueDelayMaxMs + 1);
  spawn::start(_manager.executor(), _rescue(delayMs));
}

Task<void> EdgeUpkeep::_rescue(std::uint64_t delayMs) {
  auto self = shared_from_this();
  auto delay = _manager.clock().sleepFor(std::chrono::milliseconds(delayMs));
  co_await std::move(delay);
  bool applied = false;
  auto refresh = refreshFromRemote(true);
  try {
    applied = co_await std::move(refresh);
  } catch (...) {
  }
  // Cleared before the signed list is tried, so from here only the gate holds back the next
  // rescue; _maybeOob has a flag of its own. A refresh that threw counts as not applied.
  _rescueInFlight = false;
  if (!applied) {
    auto oob = _maybeOob();
    co_await std::move(oob);
  }
}

Task<void> EdgeUpkeep::_maybeOob() {
  auto self = shared_from_this();
  if (_oobInFlight || !_oobGate.tryStart()) co_return;
  _oobInFlight = true;
  const auto delayMs = _manager.random().nextInt(oobDelayMaxMs + 1);
  // Taken before the delay, so sources learned while waiting count only for the next attempt.
  auto sources = _effectiveP3Sources();
  try {
    auto delay = _manager.clock().sleepFor(std::chrono::milliseconds(delayMs));
    co_await std::move(delay);
    auto fetch = _oob->fetchAndVerify(std::move(sources));
    const auto result = co_await std::move(fetch);
    if (result && result->payload.hasChannels()) _applyP3Channels(result->payload.channels);
  } catch (...) {
    // Every failure of the signed list is ignored.
  }
  // Reached after a failed download or check too; a flag left set would block each later attempt.
  _oobInFlight = false;
}

std::vector<std::string> EdgeUpkeep::_effectiveP3Sources() const {
  return edge_oob_sources::effective(_p3Sources.value_or(std::vector<std::string>{}), _options.builtInP3Sources);
}

// --- Prewarm -----------------------------------------------------------------

SharedTask<void> EdgeUpkeep::prewarm() {
  // Callers that arrive during a prewarm share the running one; after it has finished, a call
  // starts a new round.
  if (_prewarmInFlight.valid() && !_prewarmInFlight.done()) return _prewarmInFlight;
  _prewarmInFlight = SharedTask<void>::start(_manager.executor(), _doPrewarm());
  return _prewarmInFlight;
}

Task<void> EdgeUpkeep::_doPrewarm() {
  auto self = shared_from_this();
  // A copy, since the manager's list may be replaced while a race is awaited and the loop must not
  // walk a changed vector.
  const auto channels = _manager.channels();
  for (const auto& channel : channels) {
    if (channel.transport != "tls" || channel.ips.empty()) continue;
    auto race = _raceFastestHealthy(channel.ips, channel.sni);
    const auto winner = co_await std::move(race);
    if (winner) _manager.lastGoodIps()[channel.id] = *winner;
  }
  // Saved once after the last race and in the background, so callers of prewarm do not wait for
  // the write.
  auto persist = _manager._persistLastGood();
  spawn::start(_manager.executor(), std::move(persist));
}

// Probes the addresses in parallel and returns the first healthy one, or nullopt when all fail.
// With three addresses, one failure and then one healthy reply take pending from 3 to 1 and settle
// the race; the third probe runs on but cannot change the winner.
Task<std::optional<std::string>> EdgeUpkeep::_raceFastestHealthy(std::vector<std::string> addresses, std::string sni) {
  auto self = shared_from_this();
  // Without a probe nothing would settle the race, and the wait below would not end.
  if (addresses.empty()) co_return std::nullopt;
  auto race = std::make_shared<HealthRace>();
  // Set in full before the first probe starts, so an early finish cannot reach zero while others
  // are still to be started.
  race->pending = addresses.size();
  for (const auto& address : addresses) {
    // Captured by value, because slower probes outlive this coroutine and its parameters.
    spawn::start(_manager.executor(), spawn::invoke([self, race, address, sni]() -> Task<void> {
      auto probe = self->_probe(address, sni);
      const bool healthy = co_await std::move(probe);
      --race->pending;
      if (healthy && !race->winner) race->winner = address;
      if (healthy || race->pending == 0) race->settle();
    }));
  }
  co_await race->asyncWait(_manager.executor(), asio::use_awaitable);
  co_return race->winner;
}

// Asks for /status over a connection tied to one address, past the manager's own choice of
// channel. The reply is judged by its content, so a foreign HTML page sent with status 200 is not
// healthy.
Task<bool> EdgeUpkeep::_probe(std::string address, std::string sni) {
  auto self = shared_from_this();
  auto manager = _options.manager;
  HttpClientOptions options;
  options.connectTimeout = probeLimit;
  options.acceptStatus = [](int) { return true; };  // health is judged below
  const auto port = _options.apiPort;
  options.connectionFactory = [manager, address, sni, port](const HttpOrigin&) {
    // Whatever the URL: this address, the API port, the channel's name.
    auto token = std::make_shared<EdgeConnectionManager::CancelToken>();
    return PendingConnection{manager->_dial(address, port, sni, true, token, probeLimit), [] {}};
  };
  auto client = HttpClient::create(_manager.executor(), *manager->tlsContext(), std::move(options), _manager.clock());
  HttpRequest request;
  request.url = _apiUrl("/status");
  request.sendTimeout = probeLimit;
  request.receiveTimeout = probeLimit;
  request.bodyTimeout = probeLimit;
  bool healthy = false;
  auto send = client->send(std::move(request));
  try {
    const auto response = co_await std::move(send);
    healthy = utf_text::isValidUtf8(response.body) &&
              EdgeResponseGuard::isHealthyBusinessResponse(response.body, response.status);
  } catch (...) {
  }
  client->close(true);
  co_return healthy;
}

// --- Start and reports -------------------------------------------------------

Task<void> EdgeUpkeep::initialize() {
  auto self = shared_from_this();
  // Seeding comes first so that the refresh has channels to connect through, and prewarming last
  // so that it probes the refreshed list. A refresh or prewarm that throws does not keep the
  // reports from starting.
  auto seed = _seedFromStore();
  co_await std::move(seed);
  auto refresh = refreshFromRemote(false);
  try {
    co_await std::move(refresh);
  } catch (...) {
  }
  auto warm = prewarm();
  auto warming = warm.wait();
  try {
    co_await std::move(warming);
  } catch (...) {
  }
  _startTelemetryReporting();
}

void EdgeUpkeep::_startTelemetryReporting() {
  // A second initialize must not replace the timer or start a second chain of reports.
  if (_reportTimerStarted) return;
  _reportTimerStarted = true;
  _reportTimer = _manager.clock().makeTimer(_manager.executor());
  _scheduleReport();
}

void EdgeUpkeep::_scheduleReport() {
  const auto jitter = std::chrono::milliseconds(_manager.random().nextInt(reportJitterMaxMs + 1));
  // The timer belongs to this object, so a strong capture would form a cycle and keep both alive.
  std::weak_ptr<EdgeUpkeep> weak = weak_from_this();
  _reportTimer->start(reportInterval + jitter, [weak](boost::system::error_code ec) {
    auto self = weak.lock();
    if (ec || !self) return;
    spawn::start(self->_manager.executor(), spawn::invoke([self]() -> Task<void> {
      auto report = self->reportTelemetryOnce();
      co_await std::move(report);
      // The next round is scheduled after the post has ended, so timed reports do not overlap and
      // the interval runs from the end of the last one.
      self->_scheduleReport();
      ++self->_reportRounds;
    }));
  });
}

Json EdgeUpkeep::_buildReport(const EdgeTelemetrySnapshot& snapshot) const {
  Json report = Json::object();
  report["platform"] = _options.platform;
  // Unknown values are left out of the report, not sent as null.
  if (_appVersion && !_appVersion->empty()) report["appVersion"] = *_appVersion;
  if (const auto& active = _manager.activeChannelId()) report["activeChannelId"] = *active;
  report["telemetrySchema"] = 3;
  report["failovers"] = snapshot.failovers;
  report["windowSeconds"] = snapshot.windowSeconds;
  Json channels = Json::array();
  for (const auto& channel : snapshot.channels) channels.push_back(channel.toReportJson());
  report["channels"] = std::move(channels);
  return report;
}

Task<void> EdgeUpkeep::reportTelemetryOnce() {
  auto self = shared_from_this();
  auto& telemetry = _manager.telemetry();
  // Only channel counters count as data. Failovers without a recorded dial stay in the telemetry
  // until a later window has one.
  if (!telemetry.hasData()) co_return;
  // The counters are cleared before the post and its status is not looked at, so a window whose
  // post fails is not sent again.
  const auto snapshot = telemetry.snapshotAndReset();
  if (snapshot.channels.empty()) co_return;
  if (!_appVersionRequested) {
    // Set before the call, so a resolver that throws is not asked again and the version stays
    // absent.
    _appVersionRequested = true;
    try {
      if (_options.appVersionResolver) _appVersion = _options.appVersionResolver();
    } catch (...) {
      _appVersion.reset();
    }
  }
  auto post = _postJson("/config/telemetry", _buildReport(snapshot).dump());
  co_await std::move(post);
}

Task<int> EdgeUpkeep::postNodeTelemetry(Json payload) {
  auto self = shared_from_this();
  // Invalid UTF-8 in the payload is replaced, where a plain dump() would throw.
  auto post = _postJson("/config/node-telemetry", payload.dump(-1, ' ', false, Json::error_handler_t::replace));
  co_return co_await std::move(post);
}

// Gives the HTTP status, or 0 when the request fails without one. Errors of the send end here and
// do not reach the caller.
Task<int> EdgeUpkeep::_postJson(std::string path, std::string body) {
  auto self = shared_from_this();
  auto client = _manager.createHttpClient();
  HttpRequest request;
  request.method = "POST";
  request.url = _apiUrl(path);
  request.headers = {{"Content-Type", kJsonUtf8}};
  request.body = std::move(body);
  request.sendTimeout = requestLimit;
  request.receiveTimeout = requestLimit;
  // The whole answer has a limit too: a dripping peer must not hold the
  // report chain (or the node reporter) for ever.
  request.bodyTimeout = requestLimit;
  int status = 0;
  auto send = client->send(std::move(request));
  try {
    status = (co_await std::move(send)).status;
  } catch (const HttpError& e) {
    // A refused status arrives as an exception with the response inside. Other kinds of error
    // leave 0, even with a response attached.
    if (e.kind() == HttpErrorKind::badResponse && e.response()) status = e.response()->status;
  } catch (...) {
  }
  client->close(true);
  co_return status;
}

}  // namespace talpex
