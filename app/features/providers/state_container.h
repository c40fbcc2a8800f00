#pragma once

#include <functional>
#include <memory>

#include "app/core/api/api_client.h"
#include "app/core/runtime/asio.h"
#include "app/core/runtime/clock.h"
#include "app/core/utils/debug_console.h"
#include "app/core/utils/device_info_manager.h"
#include "app/core/utils/preferences.h"
#include "app/core/utils/settings_service.h"
#include "app/features/announcement/data/announcement_service.h"
#include "app/features/announcement/state/announcement_provider.h"
#include "app/features/auth/data/auth_repository.h"
#include "app/features/auth/state/auth_provider.h"
#include "app/features/subscription/data/subscription_repository.h"
#include "app/features/subscription/state/subscription_provider.h"
#include "app/features/settings/state/locale_provider.h"
#include "app/platform/system_locales.h"

namespace talpex {

// The one owner of the state holders and services the screens read: each is
// made on first use and kept for the life of the container (the process).
// Lives on the engine loop.
class StateContainer {
 public:
  // What the composition root holds; each must be given (a holder whose
  // collaborator is missing fails with a StateError when it is first made)
  // and must outlive the container.
  struct Options {
    Executor executor;
    // Makes the one backend client, at its first use.
    std::function<std::shared_ptr<ApiClient>()> apiClient;
    std::function<std::shared_ptr<Preferences>()> preferences;
    Clock* clock = nullptr;  // null: Clock::system()
    DebugConsole console;
    // The identity of the sign-in body.
    DeviceInfoManager* identity = nullptr;
    // The remote-control coordinator's hooks for the subscription holder,
    // asked when the holder is made; empty: control blocks go nowhere.
    std::function<SubscriptionNotifier::ControlHooks()> subscriptionControl;
    // Ready (init() done) before the locale is first read.
    SettingsService* settings = nullptr;
    const SystemLocales* systemLocales = nullptr;
  };

  explicit StateContainer(Options options);
  StateContainer(const StateContainer&) = delete;
  StateContainer& operator=(const StateContainer&) = delete;

  const Executor& executor() const { return _options.executor; }
  Clock& clock() const { return _clock; }
  // The identity that the sign-in and the device check send.
  DeviceInfoManager& identity() const;
  // The system's locale preferences (the interface's languages, the clock's format).
  const SystemLocales& systemLocales() const;

  // The preferences store the holders write (the screens' own keys too).
  std::shared_ptr<Preferences> preferences() const;
  const std::shared_ptr<ApiClient>& apiClient();
  const std::shared_ptr<AuthRepository>& authRepository();
  const std::shared_ptr<SubscriptionRepository>& subscriptionRepository();
  const std::shared_ptr<AnnouncementService>& announcementService();
  const std::shared_ptr<AuthNotifier>& auth();
  const std::shared_ptr<SubscriptionNotifier>& subscription();
  const std::shared_ptr<LocaleNotifier>& locale();
  // The locale in effect (the user's, else the system's match).
  const Observable<Locale>& effectiveLocale() { return locale()->effective(); }
  const std::shared_ptr<AnnouncementNotifier>& announcements();
  const std::shared_ptr<AnnouncementSeenNotifier>& announcementSeen();

  // Both sign-out roads drop the subscription: a holder already made starts
  // again as none; one not made yet starts so anyway.
  void invalidateSubscription();

 private:
  Options _options;
  Clock& _clock;
  std::shared_ptr<ApiClient> _apiClient;
  std::shared_ptr<AuthRepository> _authRepository;
  std::shared_ptr<SubscriptionRepository> _subscriptionRepository;
  std::shared_ptr<AnnouncementService> _announcementService;
  std::shared_ptr<AuthNotifier> _auth;
  std::shared_ptr<SubscriptionNotifier> _subscription;
  std::shared_ptr<LocaleNotifier> _locale;
  std::shared_ptr<AnnouncementNotifier> _announcements;
  std::shared_ptr<AnnouncementSeenNotifier> _announcementSeen;
};

}  // namespace talpex
