/*
 * Wires the services and state holders together lazily. A cached accessor makes its object on the
 * first call and pulls in what it depends on through the other accessors, so asking for the
 * sign-in holder also makes the auth repository and the backend client they share. Collaborators
 * are checked when they are used, not at construction, and a missing one throws a StateError
 * naming it. The cached members are tested and set without a lock, so calls must stay on the
 * engine loop.
 */
#include "app/features/providers/state_container.h"

#include <string>

#include "app/core/runtime/errors.h"

namespace talpex {

namespace {

template <typename T>
T& given(T* collaborator, const char* name) {
  if (!collaborator) throw StateError(std::string("the state container was given no ") + name);
  return *collaborator;
}

template <typename F>
const F& given(const F& make, const char* name) {
  // Calling an empty std::function would throw std::bad_function_call, which does not say what is
  // missing.
  if (!make) throw StateError(std::string("the state container was given no ") + name);
  return make;
}

}  // namespace

// The clock is picked from _options, not from the moved-from parameter; this relies on _options
// being declared before _clock.
StateContainer::StateContainer(Options options)
    : _options(std::move(options)), _clock(_options.clock ? *_options.clock : Clock::system()) {}

DeviceInfoManager& StateContainer::identity() const { return given(_options.identity, "identity"); }

const SystemLocales& StateContainer::systemLocales() const {
  return given(_options.systemLocales, "system locales");
}

std::shared_ptr<Preferences> StateContainer::preferences() const {
  return given(_options.preferences, "preferences")();
}

const std::shared_ptr<ApiClient>& StateContainer::apiClient() {
  // The member is set only after the maker returns, so if it throws, the next call tries again.
  if (!_apiClient) _apiClient = given(_options.apiClient, "backend client")();
  return _apiClient;
}

const std::shared_ptr<AuthRepository>& StateContainer::authRepository() {
  if (!_authRepository) {
    _authRepository = std::make_shared<AuthRepository>(apiClient(), identity());
  }
  return _authRepository;
}

const std::shared_ptr<SubscriptionRepository>& StateContainer::subscriptionRepository() {
  if (!_subscriptionRepository) _subscriptionRepository = std::make_shared<SubscriptionRepository>(apiClient());
  return _subscriptionRepository;
}

const std::shared_ptr<AnnouncementService>& StateContainer::announcementService() {
  if (!_announcementService) {
    AnnouncementService::Options o;
    o.preferences = given(_options.preferences, "preferences");
    o.console = _options.console;
    _announcementService = std::make_shared<AnnouncementService>(apiClient(), std::move(o));
  }
  return _announcementService;
}

const std::shared_ptr<AuthNotifier>& StateContainer::auth() {
  if (!_auth) {
    AuthNotifier::Options o;
    o.apiClient = apiClient();
    o.repository = authRepository();
    o.preferences = given(_options.preferences, "preferences");
    o.clock = &_clock;
    o.console = _options.console;
    _auth = AuthNotifier::create(_options.executor, std::move(o));
  }
  return _auth;
}

const std::shared_ptr<SubscriptionNotifier>& StateContainer::subscription() {
  if (!_subscription) {
    // The hooks are asked for once, with the holder; later calls return the cached holder and
    // never ask again.
    auto hooks = _options.subscriptionControl ? _options.subscriptionControl() : SubscriptionNotifier::ControlHooks{};
    _subscription = std::make_shared<SubscriptionNotifier>(subscriptionRepository(), _options.executor, _clock,
                                                           _options.console, std::move(hooks));
  }
  return _subscription;
}

const std::shared_ptr<LocaleNotifier>& StateContainer::locale() {
  if (!_locale) {
    // Both collaborators are checked before anything is made, so a missing one leaves _locale
    // empty.
    auto& settings = given(_options.settings, "settings");
    auto& system = systemLocales();
    _locale = std::make_shared<LocaleNotifier>(settings, system, _options.console);
  }
  return _locale;
}

const std::shared_ptr<AnnouncementNotifier>& StateContainer::announcements() {
  if (!_announcements)
    _announcements = AnnouncementNotifier::create(announcementService(), locale(), _options.executor);
  return _announcements;
}

const std::shared_ptr<AnnouncementSeenNotifier>& StateContainer::announcementSeen() {
  if (!_announcementSeen)
    _announcementSeen = AnnouncementSeenNotifier::create(announcementService(), _options.executor);
  return _announcementSeen;
}

void StateContainer::invalidateSubscription() {
  // Tests the member and does not call subscription(), which would make a holder just to reset it.
  // The arrow calls the holder's own reset(), so the shared pointer keeps the same object.
  if (_subscription) _subscription->reset();
}

}  // namespace talpex
