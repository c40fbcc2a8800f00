#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/clock.h"
#include "app/core/runtime/observable.h"
#include "app/core/runtime/tick_timer.h"
#include "app/core/utils/debug_console.h"
#include "app/core/utils/settings_service.h"
#include "app/features/announcement/data/announcement.h"
#include "app/features/auth/data/device_records.h"
#include "app/features/providers/state_container.h"
#include "app/features/subscription/state/subscription_watch.h"
#include "app/features/update/data/app_version.h"
#include "app/features/vpn/core/vpn_core.h"
#include "app/features/vpn/providers/vpn_service.h"
#include "app/features/vpn/providers/traffic_stats_stream.h"
#include "app/features/vpn/providers/vpn_providers.h"
#include "app/platform/tray_manager.h"
#include "app/platform/url_launcher.h"
#include "app/platform/window_manager.h"
#include "app/ui/home/home_announcements.h"
#include "app/ui/home/home_notices.h"
#include "app/ui/home/home_snapshot.h"
#include "app/ui/shell/app_lifecycle.h"
#include "app/ui/shell/root_messenger.h"
#include "app/ui/shell/root_navigator.h"
#include "app/ui/shell/screen_parts.h"
#include "app/ui/update/update_offer.h"
#include "app/ui/update/update_services.h"

namespace talpex {

class AppShell;

// What the home screen works with: the screens' parts, the home page's own
// collaborators and hooks. Each pointer must outlive its controller.
struct HomeParts : ScreenParts {
  // The traffic rates; null: the providers' stream.
  TrafficStatsStream* traffic = nullptr;
  VpnCore* core = nullptr;
  TrayManager* tray = nullptr;
  const Observable<WindowEvent>* windowEvents = nullptr;
  const Observable<AppLifecycleState>* lifecycle = nullptr;
  // Open an announcement's detail dialog, or the list dialog, and complete
  // when it closes; empty: they complete at once and mark nothing seen.
  std::function<Task<void>(Announcement)> showAnnouncementDetail;
  std::function<Task<void>(std::vector<Announcement>)> showAnnouncementList;
  // The zone of the quota card's reset time (an IANA id); empty: the system's.
  std::string timeZone;
  // The update dialog's services; null: UpdateServices::forProcess.
  std::shared_ptr<UpdateServices> updates;

  // The product's parts, from the shell and its engine.
  static HomeParts of(AppShell& shell);
};

// The home screen's engine side: it switches the tunnel on by itself after
// start when the setting allows it (every start through the providers'
// start gate), keeps the subscription fresh through its SubscriptionWatch,
// shows each blocking notice once, keeps the tray's image in step with the
// tunnel, offers updates and pops up announcements. It publishes what the
// screen shows as one HomeSnapshot after each change and takes the screen's
// intents.
//
// Engine loop only. create() it (its coroutines hold it); detach() when the
// page goes: timers and listeners end, and work still in flight changes
// nothing of it after its next wait.
class HomeController : public std::enable_shared_from_this<HomeController> {
  friend struct HomeControllerPeer;  // the tests' way in

 public:
  static constexpr Duration kUpdateCheckEvery = std::chrono::hours(12);
  static constexpr Duration kStatusCheckLimit = std::chrono::seconds(5);

  // Registers the listeners and starts the 12-hour update check.
  static std::shared_ptr<HomeController> create(HomeParts parts);
  ~HomeController();
  HomeController(const HomeController&) = delete;
  HomeController& operator=(const HomeController&) = delete;

  const Observable<HomeSnapshot>& snapshot() const { return _snapshot; }

  // Events of the page.
  // The first frame is drawn: the start-up work (_initApp). Once.
  void firstFrame();
  // The page has gone.
  void detach();
  bool alive() const { return _alive; }

  // Intents of the page; each returns at once.
  void toggle();
  // A dropdown row: `shownStatus` is the tunnel status the screen showed.
  void selectNode(const std::string& nodeId, VpnStatus shownStatus);
  void retryNodes();
  void selectProtocol(const std::string& value);
  void dismissDeviceLimit();
  void dismissBlock();
  void dismissQuota();
  void renew();
  void showBlockAgain();
  void updateLater();
  // The update dialog's primary button.
  void updateNow();
  void openSettings();
  // The header's announcement button, with the ids it showed: one opens
  // its detail, more the list.
  void openAnnouncements(std::vector<std::int64_t> ids);

 private:
  explicit HomeController(HomeParts parts);

  void _initState();
  void _start(Task<void> task);
  void _say(const std::string& line) const { debug_console::say(_parts.console, line); }
  VpnNotifier& _vpn() const { return _parts.vpn->vpn(); }
  WallTime _now() const { return _parts.clock->wallNow(); }
  const SubscriptionNotifier& _subscription() const { return *_parts.state->subscription(); }

  // Listeners.
  void _onLifecycle(AppLifecycleState previous, AppLifecycleState next);
  void _onWindowEvent(const WindowEvent& event);
  void _onFocusOrResume();
  void _onAnnouncements(const AnnouncementNotifier::State& state);
  void _onLocale();
  void _onVpnState(const VpnState& previous, const VpnState& next);
  void _onTraffic(const TrafficStats& stats);

  // Start-up.
  Task<void> _initApp();
  Task<bool> _checkStatusWithinLimit();
  Task<std::optional<CheckDeviceResponse>> _runDeviceCheck();
  void _autoConnectAtStart(bool running);

  // What each subscription load leads to: the block rules, then the pending
  // automatic start.
  Task<void> _afterSubscriptionLoad();
  void _runPendingAutoConnect();
  Task<void> _handleSubscriptionBlock(Subscription subscription);

  // The power toggle and the protocol.
  Task<void> _onToggleConnection();
  Task<void> _onProtocolSelected(std::string value);
  Task<void> _openUrlWithSso();
  void _updateTrayIcon(bool on);

  // Updates and announcements.
  Task<void> _checkUpdateIfDue();
  Task<void> _refetchShownUpdateLog();
  Task<void> _maybeAutoPopAnnouncement();
  bool _anyCardShown() const { return _offer->version() || _notices.anyShown(); }

  // Publishing.
  Locale _uiLocale() const;
  void _publish();
  void _rebuildNodeRows();
  std::vector<HomeSnapshot::MenuEntry> _menu(const std::string& stored) const;

  HomeParts _parts;
  HomeAnnouncements _announcements;
  bool _use24h = false;
  bool _alive = true;
  bool _initStarted = false;
  Observable<HomeSnapshot> _snapshot;

  // Listeners, for the page's life.
  ListenHandle _lifecycleListener;
  ListenHandle _windowListener;
  ListenHandle _announcementListener;
  ListenHandle _seenListener;
  ListenHandle _localeListener;
  ListenHandle _vpnListener;
  ListenHandle _subscriptionListener;
  TrafficStatsStream::Handle _trafficListener;

  // Control state.
  std::shared_ptr<SubscriptionWatch> _watch;
  bool _pendingAutoConnect = false;
  HomeNotices _notices;
  std::unique_ptr<UpdateOffer> _offer;
  std::unique_ptr<TickTimer> _updateCheckTimer;

  // The tunnel as the page shows it (no node credential), the projection of
  // each state the listener hears.
  VpnSnapshot _tunnel;
  // The node rows, kept between publishes: remade when the nodes, the
  // current node or the locale change.
  std::shared_ptr<const std::vector<HomeSnapshot::NodeRow>> _rows;
  std::string _nodeName;
};

}  // namespace talpex
