#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ssl/context.hpp>

#include "app/core/api/api_request_client.h"
#include "app/core/runtime/asio.h"
#include "app/core/runtime/clock.h"
#include "app/core/runtime/shared_task.h"
#include "app/core/utils/preferences.h"

namespace talpex {

// The backend's list of domains that bypass the tunnel, read at every
// configuration build. A cache in the preferences answers at once (and is
// refreshed in the background after 30 minutes); without one the first
// fetch is awaited for at most 3 s. Never fails its caller. At most one
// fetch runs at a time, shared by every caller.
//
// Lives on the engine loop; create() it (running fetches hold it).
class DirectDomainsService : public std::enable_shared_from_this<DirectDomainsService> {
 public:
  using Domains = std::vector<std::string>;

  static constexpr const char* cacheKey = "direct_domains_cache";
  static constexpr const char* cacheTimeKey = "direct_domains_cache_time";
  static constexpr std::chrono::milliseconds freshFor = std::chrono::minutes(30);
  static constexpr std::chrono::seconds firstFetchWait{3};
  static constexpr std::chrono::seconds fetchLimit{15};
  // Limits of the plain client used before the shell hands over its own.
  static constexpr std::chrono::seconds fallbackConnectTimeout{5};
  static constexpr std::chrono::seconds fallbackReceiveTimeout{5};

  struct Options {
    Executor executor;
    Clock* clock = nullptr;  // null: Clock::system()
    // The store of the cache; empty: preferences_facility::instance().
    std::function<std::shared_ptr<Preferences>()> preferences;
    // Base URL of the plain client: "https://<apiHost>" (tests add a port).
    std::string baseUrl;
    boost::asio::ssl::context* tls = nullptr;  // null: TlsContext::shared()
    // Debug-console lines; empty: standard output.
    std::function<void(const std::string&)> console;
  };

  static std::shared_ptr<DirectDomainsService> create(Options options);

  // The ApiClient's request client, handed over once by the application
  // shell; from then on fetches run through it (edge layer, headers, token).
  void setSharedClient(std::shared_ptr<ApiRequestClient> client) { _sharedClient = std::move(client); }
  const std::shared_ptr<ApiRequestClient>& sharedClient() const { return _sharedClient; }

  // The cached list, or the first fetch's list, or an empty list.
  Task<Domains> getDirectDomains();
  // The running fetch, or a new one: the list, or none when the backend
  // gave no usable answer. Never throws.
  SharedTask<std::optional<Domains>> refresh();

 private:
  explicit DirectDomainsService(Options options);

  Task<std::optional<Domains>> _fetch();
  // The request itself: the list, or none for an unusable answer; a failed
  // request is passed on.
  Task<std::optional<Domains>> _ask();
  std::shared_ptr<ApiRequestClient> _client() const;
  std::optional<Domains> _readCache(const Preferences& preferences) const;
  Task<void> _writeCache(const Domains& domains);
  std::shared_ptr<Preferences> _preferences() const;
  void _say(const std::string& line) const;

  Options _options;
  Clock& _clock;
  std::shared_ptr<ApiRequestClient> _sharedClient;
  std::optional<SharedTask<std::optional<Domains>>> _inFlight;
  std::uint64_t _fetchNumber = 0;
};

}  // namespace talpex
