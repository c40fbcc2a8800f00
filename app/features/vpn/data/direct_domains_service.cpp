/*
 * Supplies the list of domains to connect to directly, from a stored copy where there is one and
 * from the API otherwise. A fresh copy is returned as it is, a stale one is returned while a
 * refresh runs behind it, and only a missing one makes the caller wait, for a limited time.
 * Fetches go through one shared task, so callers that overlap join the same request. Ordinary
 * failures are logged and end in an empty result, so they do not stop the caller from connecting.
 */
#include "app/features/vpn/data/direct_domains_service.h"

#include <cstdio>

#include "app/core/api/api_endpoints.h"
#include "app/core/api/http/connection_factory.h"
#include "app/core/api/tls_context.h"
#include "app/core/runtime/awaited.h"
#include "app/core/runtime/errors.h"
#include "app/core/runtime/time_stamp.h"
#include "app/core/runtime/timeout.h"
#include "app/core/utils/preferences_facility.h"

namespace talpex {

namespace {

// Only an HTTP 200 whose body is an envelope of code 200 with data counts.
bool isUsable(const ApiHttpResponse& response) {
  if (response.status != 200 || !response.dataIsJson || !response.data.is_object()) return false;
  const Json* code = json_read::find(response.data, "code");
  // The code is compared as a number, so 200 and 200.0 both pass, while the string "200" does not.
  if (code == nullptr || !code->is_number() || code->get<double>() != 200) return false;
  const Json* data = json_read::find(response.data, "data");
  return data != nullptr && !data->is_null();
}

}  // namespace

// The object must be owned by a shared_ptr from the start, because refresh calls shared_from_this.
std::shared_ptr<DirectDomainsService> DirectDomainsService::create(Options options) {
  return std::shared_ptr<DirectDomainsService>(new DirectDomainsService(std::move(options)));
}

DirectDomainsService::DirectDomainsService(Options options)
    : _options(std::move(options)), _clock(_options.clock ? *_options.clock : Clock::system()) {
  if (!_options.tls) _options.tls = &TlsContext::shared();
}

void DirectDomainsService::_say(const std::string& line) const {
  if (_options.console) {
    _options.console(line);
  } else {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
}

std::shared_ptr<Preferences> DirectDomainsService::_preferences() const {
  return _options.preferences ? _options.preferences() : preferences_facility::instance();
}

std::shared_ptr<ApiRequestClient> DirectDomainsService::_client() const {
  if (_sharedClient) return _sharedClient;
  // Before the hand-over: a plain client of its own for this fetch only,
  // direct connections, no interceptors.
  auto executor = _options.executor;
  auto* tls = _options.tls;
  // _clock is a reference, so this is the address of the clock itself, not of a member. The
  // factory below can thus be used without the service, as long as the clock lives.
  Clock* clock = &_clock;
  auto source = std::make_shared<ApiConnectionSource>([executor, tls, clock] {
    return HttpClient::create(executor, *tls, HttpClientOptions{}, *clock);
  });
  ApiRequestClient::Options settings;
  settings.baseUrl = _options.baseUrl;
  settings.connectTimeout = fallbackConnectTimeout;
  settings.receiveTimeout = fallbackReceiveTimeout;
  return ApiRequestClient::create(executor, std::move(settings), std::move(source));
}

Task<std::vector<std::string>> DirectDomainsService::getDirectDomains() {
  std::optional<Domains> cached;
  std::int64_t cachedAtMs = 0;
  try {
    const auto preferences = _preferences();
    cached = _readCache(*preferences);
    // The time is read after the list, so a damaged time leaves the list usable with time 0. Its
    // age is then the whole time since the epoch, which sends it down the stale path.
    if (cached) cachedAtMs = preferences->getInt(cacheTimeKey).value_or(0);
  } catch (const std::exception& e) {
    // An unreadable store or a damaged time: the time counts as absent (0).
    if (!cached) _say("DirectDomains: Cache parse error: " + errors::describe(e));
  }

  if (!cached) {
    auto fetch = refresh();
    // The limit applies to this caller's wait. The fetch is a shared task also held in _inFlight,
    // so a later call can join it or find its result in the cache.
    auto wait = timeout::within(_clock, firstFetchWait, fetch.wait(), "direct domains");
    try {
      auto domains = co_await std::move(wait);
      // A fetch that failed gives nullopt, which the caller sees as an empty list, just like a
      // time-out.
      co_return domains.value_or(Domains{});
    } catch (const TimeoutError&) {
      _say("DirectDomains: first fetch not ready within 3s, connecting with builtin list only");
      co_return Domains{};
    }
  }

  const std::int64_t ageMs = time_stamp::toEpochMs(_clock.wallNow()) - cachedAtMs;
  const std::string count = std::to_string(cached->size());
  if (ageMs < freshFor.count()) {  // a time in the future (clock set back) counts as fresh
    _say("DirectDomains: Using cached " + count + " domains");
  } else {
    _say("DirectDomains: Using stale cache " + count + " domains, refreshing in background");
    (void)refresh();
  }
  co_return *cached;
}

SharedTask<std::optional<DirectDomainsService::Domains>> DirectDomainsService::refresh() {
  // Joins a running fetch. A finished one is not reused, even if its completion callback has not
  // yet cleared it.
  if (_inFlight && !_inFlight->done()) return *_inFlight;
  // The number tells a late callback whether it still owns _inFlight. If fetch 1 is done and fetch
  // 2 starts before callback 1 runs, the callback sees 2 instead of 1 and leaves the new fetch in
  // place.
  const std::uint64_t number = ++_fetchNumber;
  auto self = shared_from_this();
  auto fetch = SharedTask<std::optional<Domains>>::start(_options.executor,
                                                         spawn::invoke([self]() { return self->_fetch(); }));
  // Stored before whenDone is registered, so a callback that runs at once still finds the entry to
  // clear.
  _inFlight = fetch;
  // The callback holds the service weakly: a strong pointer would form a cycle through _inFlight.
  // The fetch itself holds self, which keeps the service alive while it runs.
  std::weak_ptr<DirectDomainsService> weak = self;
  fetch.whenDone([weak, number] {
    auto service = weak.lock();
    if (service && service->_fetchNumber == number) service->_inFlight.reset();
  });
  return fetch;
}

Task<std::optional<DirectDomainsService::Domains>> DirectDomainsService::_fetch() {
  auto ask = awaited::outcome(_ask());
  auto asked = co_await std::move(ask);
  if (asked.failure) {
    // Only ordinary errors turn into "no list"; anything not derived from std::exception is passed
    // on.
    if (!errors::is<std::exception>(asked.failure)) std::rethrow_exception(asked.failure);
    _say("DirectDomains: API error: " + errors::describe(asked.failure));
    co_return std::nullopt;
  }
  // An unusable answer returns before the write, so the stored copy survives it.
  if (!*asked.value) co_return std::nullopt;
  const Domains& domains = **asked.value;
  auto write = _writeCache(domains);
  co_await std::move(write);
  _say("DirectDomains: Fetched " + std::to_string(domains.size()) + " domains from API");
  co_return domains;
}

Task<std::optional<DirectDomainsService::Domains>> DirectDomainsService::_ask() {
  const auto client = _client();
  // Decided before the request is awaited, since _sharedClient could be set meanwhile and a later
  // comparison would give another answer.
  const bool ownClient = client != _sharedClient;
  ApiRequest request;
  request.method = std::string(ApiEndpoints::directDomains.method);
  request.path = std::string(ApiEndpoints::directDomains.path);
  // The failure is held as a value, so that a client made for this fetch is closed before the
  // error is thrown on.
  auto send = awaited::outcome(
      timeout::within(_clock, fetchLimit, client->send(std::move(request)), "direct domains request"));
  auto response = co_await std::move(send);
  if (ownClient) client->close(true);
  if (response.failure) std::rethrow_exception(response.failure);
  if (!isUsable(*response.value)) co_return std::nullopt;
  const Json& data = response.value->data["data"];
  // When no list is found under "domains", the answer still counts as a success with an empty
  // list, and _fetch stores it.
  co_return json_read::optStringList(data, "domains").value_or(Domains{});
}

Task<void> DirectDomainsService::_writeCache(const Domains& domains) {
  // A cache swallows its errors: a failed write must not cost the list just fetched.
  std::optional<std::string> failure;
  try {
    const auto preferences = _preferences();
    // The list goes first, then its time. If the second write fails, the new list keeps the old
    // time and is refreshed early; the reverse order could mark an old list as fresh.
    auto text = preferences->setString(cacheKey, Json(domains).dump());
    co_await std::move(text);
    auto stamp = preferences->setInt(cacheTimeKey, time_stamp::toEpochMs(_clock.wallNow()));
    co_await std::move(stamp);
  } catch (const std::exception& e) {
    failure = errors::describe(e);
  }
  if (failure) _say("DirectDomains: Cache write error: " + *failure);
}

std::optional<DirectDomainsService::Domains> DirectDomainsService::_readCache(const Preferences& preferences) const {
  try {
    const auto text = preferences.getString(cacheKey);
    // An absent or empty text is simply no cache. Damaged text is logged and ends the same way, so
    // getDirectDomains fetches anew.
    if (!text || text->empty()) return std::nullopt;
    return json_read::asStringList(json_read::parse(*text), cacheKey);
  } catch (const std::exception& e) {
    _say("DirectDomains: Cache parse error: " + errors::describe(e));
    return std::nullopt;
  }
}

}  // namespace talpex
