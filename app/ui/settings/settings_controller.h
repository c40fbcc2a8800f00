#pragma once

#include <memory>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/observable.h"
#include "app/ui/settings/settings_parts.h"
#include "app/ui/settings/traffic_card.h"

namespace talpex {

// What the settings hub shows: the traffic card and whether the quit
// confirmation is up.
struct SettingsSnapshot {
  TrafficCardView card;
  bool quitConfirm = false;

  bool operator==(const SettingsSnapshot&) const = default;
};

// The settings hub's engine side: it reloads the subscription when the page
// opens (keeping the figures already read), rebuilds the card on every
// change of the subscription or the locale, opens the pages behind the hub,
// the renewal page and the quit. Engine loop; create() it (its work holds
// it); detach() when the page goes.
class SettingsController : public std::enable_shared_from_this<SettingsController> {
 public:
  static constexpr const char* kRenewPath = SitePages::kPricing;

  // Registers the listeners and starts the reload, not awaited.
  static std::shared_ptr<SettingsController> create(SettingsParts parts);
  ~SettingsController();
  SettingsController(const SettingsController&) = delete;
  SettingsController& operator=(const SettingsController&) = delete;

  const Observable<SettingsSnapshot>& snapshot() const { return _snapshot; }
  void detach();

  // Intents; each returns at once.
  void openGeneral();
  void openAccount();
  void tapCard();
  void renew();
  void quit();
  void cancelQuit();
  void confirmQuit();

 private:
  friend struct SettingsControllerPeer;  // the tests' way in
  explicit SettingsController(SettingsParts parts);

  // The steps the intents start. The quit: the last report, the tunnel's
  // stop, then the end with code 0, whatever the first two do.
  Task<void> _openRenew();
  Task<void> _performQuit();

  void _listen();
  void _rebuildCard();
  void _publish();

  SettingsParts _parts;
  bool _alive = true;
  SettingsSnapshot _s;
  Observable<SettingsSnapshot> _snapshot;
  ListenHandle _subscriptionListener;
  ListenHandle _localeListener;
};

}  // namespace talpex
