/*
 * Joins the tunnel, the subscription, announcements, updates and settings into one published
 * snapshot, and turns the page's taps into tasks. Listeners and finished tasks change members and
 * then call _publish(), which builds a whole new snapshot from the current state; a traffic sample
 * instead copies the published one and changes its traffic. firstFrame() starts the start-up
 * sequence once. detach() clears _alive, which handlers and resumed tasks test before they go on,
 * and drops the listeners.
 */
#include "app/ui/home/home_controller.h"

#include <algorithm>
#include <utility>

#include "app/core/runtime/awaited.h"
#include "app/core/runtime/errors.h"
#include "app/core/runtime/shared_task.h"
#include "app/core/runtime/spawn.h"
#include "app/core/runtime/timeout.h"
#include "app/features/auth/data/device_repository.h"
#include "app/features/settings/state/locale_provider.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/date_format.h"
#include "app/l10n/node_name_l10n.h"
#include "app/ui/announcements/announcement_dialogs.h"
#include "app/ui/frame/site_pages.h"
#include "app/ui/home/tunnel_error_text.h"
#include "app/ui/shell/app_shell.h"
#include "app/ui/shell/engine.h"

namespace talpex {
namespace {

const char* yesNo(bool value) { return value ? "true" : "false"; }

// Connecting counts as on, so a tap while the tunnel is still connecting switches it off instead
// of asking for a second start.
bool isOnStatus(VpnStatus s) { return s == VpnStatus::connected || s == VpnStatus::connecting; }

}  // namespace

HomeParts HomeParts::of(AppShell& shell) {
  HomeParts p;
  // Assigns through the base type, which fills the shared fields only; the home page's own fields
  // follow one by one.
  static_cast<ScreenParts&>(p) = shell.screenParts();
  // The parts keep plain addresses of objects reached through the shell and do not keep them
  // alive, so they must not be used after those objects are gone.
  p.core = &shell.engine().core();
  p.tray = shell.native().trayManager.get();
  p.windowEvents = &shell.native().windowManager->events();
  p.lifecycle = &shell.lifecycle().state();
  auto dialogs = AnnouncementDialogs::of(shell);
  p.showAnnouncementDetail = [dialogs](Announcement a) { return dialogs->showDetail(std::move(a)); };
  p.showAnnouncementList = [dialogs](std::vector<Announcement> list) { return dialogs->showList(std::move(list)); };
  return p;
}

// Two steps are needed: weak_from_this() yields nothing until a shared_ptr owns the object, so
// _initState() cannot run from the constructor.
std::shared_ptr<HomeController> HomeController::create(HomeParts parts) {
  auto controller = std::shared_ptr<HomeController>(new HomeController(std::move(parts)));
  controller->_initState();
  return controller;
}

HomeController::HomeController(HomeParts parts)
    : _parts(std::move(parts)),
      _announcements(_parts.executor, _parts.state->announcementSeen(), _parts.showAnnouncementDetail,
                     _parts.showAnnouncementList) {
  _use24h = date_format::uses24HourClock(_parts.state->systemLocales().timeFormatTag());
  _updateCheckTimer = std::make_unique<TickTimer>(*_parts.clock, _parts.executor);
  // Must be filled in before the offer below is built, as the offer is handed these services.
  if (!_parts.updates) _parts.updates = UpdateServices::forProcess(*_parts.state);
  _offer = std::make_unique<UpdateOffer>(*_parts.state, _parts.updates, [this] {
    if (_alive) _publish();
  });
}

HomeController::~HomeController() = default;

void HomeController::_initState() {
  // For callbacks held by the watch and the timer, which the controller itself owns. A shared
  // pointer in them would close a cycle, and the controller would never be destroyed.
  std::weak_ptr<HomeController> weak = weak_from_this();
  SubscriptionWatch::Options watch;
  watch.executor = _parts.executor;
  watch.clock = _parts.clock;
  watch.subscription = _parts.state->subscription();
  watch.console = _parts.console;
  watch.tunnelOn = [this] { return isOnStatus(_vpn().state().status()); };
  watch.afterLoad = [weak]() -> Task<void> {
    auto self = weak.lock();
    // With the controller gone the watch still gets a task to await, one that ends at once.
    return self ? self->_afterSubscriptionLoad() : spawn::invoke([]() -> Task<void> { co_return; });
  };
  watch.afterCheck = [this] { _publish(); };
  _watch = SubscriptionWatch::create(std::move(watch));
  // The listeners from here on capture a bare `this`. Their handles are members that detach()
  // resets, so each new one needs its reset there too.
  _lifecycleListener = _parts.lifecycle->listen(
      [this](AppLifecycleState previous, AppLifecycleState next) { _onLifecycle(previous, next); });
  _windowListener =
      _parts.windowEvents->listen([this](const WindowEvent&, const WindowEvent& e) { _onWindowEvent(e); });
  const auto& announcements = _parts.state->announcements()->state();
  _announcementListener = announcements.listen(
      [this](const AnnouncementNotifier::State&, const AnnouncementNotifier::State& next) { _onAnnouncements(next); });
  _seenListener = _parts.state->announcementSeen()->state().listen(
      [this](const AnnouncementSeenNotifier::State&, const AnnouncementSeenNotifier::State&) {
        if (_alive) _publish();
      });
  _localeListener = _parts.state->effectiveLocale().listen([this](const Locale&, const Locale&) { _onLocale(); });
  _updateCheckTimer->every(kUpdateCheckEvery, [weak] {
    if (auto self = weak.lock(); self && self->_alive) self->_start(self->_checkUpdateIfDue());
  });
  _vpnListener = _vpn().listen([this](const VpnState& previous, const VpnState& next) { _onVpnState(previous, next); });
  _subscriptionListener = _parts.state->subscription()->state().listen(
      [this](const SubscriptionNotifier::State&, const SubscriptionNotifier::State&) {
        if (_alive) _publish();
      });
  // A source given in the parts replaces the tunnel's own stream.
  TrafficStatsStream& traffic = _parts.traffic ? *_parts.traffic : _parts.vpn->trafficStats();
  _trafficListener = traffic.listen([this](const TrafficStats& stats) { _onTraffic(stats); });
  // The order matters: _rebuildNodeRows() reads _tunnel, and _publish() reads both _tunnel and the
  // rows.
  _tunnel = VpnSnapshot::of(_vpn().state());
  _rebuildNodeRows();
  _publish();
  // The announcement listener's first call comes at once.
  _onAnnouncements(announcements.get());
}

void HomeController::_start(Task<void> task) { spawn::start(_parts.executor, std::move(task)); }

// ---------------------------------------------------------------------------
// Events and intents

void HomeController::firstFrame() {
  // A repeated call starts nothing, so the start-up checks and the automatic connection run at
  // most once per controller.
  if (!_alive || _initStarted) return;
  _initStarted = true;
  _start(_initApp());
}

void HomeController::detach() {
  // Cleared first, so that whatever the steps below set off, and every task that resumes later,
  // already finds the page gone.
  _alive = false;
  _offer->close();
  _watch->stop();
  _updateCheckTimer->cancel();
  _lifecycleListener.reset();
  _windowListener.reset();
  _announcementListener.reset();
  _seenListener.reset();
  _localeListener.reset();
  _vpnListener.reset();
  _subscriptionListener.reset();
  // The stream samples only while someone listens.
  _trafficListener.reset();
}

void HomeController::toggle() {
  if (_alive) _start(_onToggleConnection());
}

// `shownStatus` is what the view displayed when it was tapped, not the status now. A tap on a
// connected view reconnects through the node; with any other status only the choice changes.
void HomeController::selectNode(const std::string& nodeId, VpnStatus shownStatus) {
  if (!_alive) return;
  const VpnState& state = _vpn().state();
  // Tapping the node already in use must not break a working connection by reconnecting to it.
  if (state.currentNode() && state.currentNode()->id == nodeId) return;
  const auto& nodes = state.nodes();
  const auto it = std::find_if(nodes.begin(), nodes.end(), [&](const VpnNode& n) { return n.id == nodeId; });
  // The list may have been reloaded since the view was drawn; an id it no longer holds is ignored.
  if (it == nodes.end()) return;
  if (shownStatus == VpnStatus::connected) {
    _start(_vpn().reconnect(*it));
  } else {
    _vpn().selectNode(*it);
  }
}

void HomeController::retryNodes() {
  if (_alive) _start(_vpn().loadNodes());
}

void HomeController::selectProtocol(const std::string& value) {
  if (_alive) _start(_onProtocolSelected(value));
}

void HomeController::dismissDeviceLimit() {
  // The notice is dropped even when the page has gone; only the publishing depends on _alive.
  _notices.dismissDeviceLimit();
  if (_alive) _publish();
}

void HomeController::dismissBlock() {
  _notices.dismissBlock();
  if (_alive) _publish();
}

void HomeController::dismissQuota() {
  _notices.dismissQuota();
  if (_alive) _publish();
}

void HomeController::renew() {
  if (_alive) _start(_openUrlWithSso());
}

void HomeController::showBlockAgain() {
  if (!_alive) return;
  _notices.showBlockAgain();
  _publish();
}

void HomeController::updateLater() {
  if (!_alive || !_offer->version()) return;
  _offer->later();
  _publish();
}

void HomeController::openSettings() {
  if (_alive) _parts.navigator->push(RootNavigator::Pages::settings);
}

// ---------------------------------------------------------------------------
// Listeners

void HomeController::_onLifecycle(AppLifecycleState previous, AppLifecycleState next) {
  if (next == AppLifecycleState::resumed && previous != next) _onFocusOrResume();
}

void HomeController::_onWindowEvent(const WindowEvent& event) {
  if (event.kind == WindowEvent::Kind::focus) _onFocusOrResume();
}

void HomeController::_onFocusOrResume() {
  if (!_alive) return;
  // Focus and resume can both arrive for one return to the window, so this may run twice in a row.
  // It therefore starts the variants that check only when due, not the plain _watch->check().
  _start(_checkUpdateIfDue());
  _start(_watch->checkIfDue());
  _start(_vpn().refreshNodesIfDue());
}

void HomeController::openAnnouncements(std::vector<std::int64_t> ids) {
  if (!_alive || ids.empty()) return;
  // `open` is empty when none of the ids was ever drawn, and then nothing starts.
  if (auto open = _announcements.open(ids)) _start(std::move(*open));
}

void HomeController::_onAnnouncements(const AnnouncementNotifier::State& state) {
  if (!_alive) return;
  // Must come before the pop-up task is started, because that task reads the list through last().
  _announcements.take(state);
  _publish();
  _start(_maybeAutoPopAnnouncement());
}

void HomeController::_onLocale() {
  if (!_alive) return;
  // The rows and the node name hold localized text, so they are rebuilt before publishing. The
  // update notes have to be fetched and are published later by their own task.
  _rebuildNodeRows();
  _publish();
  _start(_refetchShownUpdateLog());
}

void HomeController::_onVpnState(const VpnState& previous, const VpnState& next) {
  if (!_alive) return;
  VpnSnapshot tunnel = VpnSnapshot::of(next);
  // Compared with the snapshot this controller last took. Building the rows localizes every name,
  // so a mere status change keeps the old ones.
  const bool nodesChanged = tunnel.nodes != _tunnel.nodes || tunnel.currentNode != _tunnel.currentNode;
  _tunnel = std::move(tunnel);
  if (previous.status() != next.status()) {
    _updateTrayIcon(next.status() == VpnStatus::connected);
    // The tunnel's own words, so that a lost or refused tunnel says why.
    if (next.status() == VpnStatus::error && next.error()) _parts.messenger->show(tunnel_error_text::of(*next.error()));
    _watch->syncPoll();
    // Any status but disconnected settles a deferred automatic start. If the user connects by hand
    // while it is pending, the flag falls here, and a later subscription load does not start the
    // tunnel again after the user has switched it off.
    if (next.status() != VpnStatus::disconnected) _pendingAutoConnect = false;
    if (next.status() == VpnStatus::connected) _watch->checkIfOlderThan(SubscriptionWatch::kConnectedRecheckAfter);
  }
  // A tunnel that stops, by the user's hand or otherwise, re-reads the subscription.
  const bool stopped = next.status() == VpnStatus::disconnected || next.status() == VpnStatus::error;
  // Only a step from on to stopped counts: connecting to error re-reads the subscription, while
  // error to disconnected does not.
  if (isOnStatus(previous.status()) && stopped) _start(_watch->check());
  if (nodesChanged) _rebuildNodeRows();
  _publish();
}

void HomeController::_onTraffic(const TrafficStats& stats) {
  if (!_alive) return;
  // Changes a copy of the published snapshot, since a sample alters nothing else and a full
  // _publish() would recompute every text and menu. The pointer is followed without a test, so a
  // snapshot must hold its traffic from the start.
  HomeSnapshot next = _snapshot.get();
  next.traffic = next.traffic->after(stats.uploadRate, stats.downloadRate);
  _snapshot.set(std::move(next));
}

// ---------------------------------------------------------------------------
// Start-up

Task<void> HomeController::_initApp() {
  // Keeps the controller alive while the coroutine is suspended, as `this` is used after every
  // wait. Being alive as an object is not being shown, hence the separate _alive tests.
  auto self = shared_from_this();
  _start(_parts.state->announcements()->refresh());
  // The four operations start together and are awaited in a fixed order.
  auto device = SharedTask<std::optional<CheckDeviceResponse>>::start(_parts.executor, _runDeviceCheck());
  auto check = SharedTask<void>::start(_parts.executor, _watch->check());
  auto nodes = SharedTask<void>::start(_parts.executor, _vpn().loadNodes());
  auto status = SharedTask<bool>::start(_parts.executor, _checkStatusWithinLimit());

  // Awaited first because the tray icon and the tunnel's state depend on it alone, and its wait is
  // bounded by kStatusCheckLimit.
  auto statusWait = status.wait();
  const bool running = co_await std::move(statusWait);
  if (!_alive) co_return;
  if (running) _vpn().syncConnectedState();
  _updateTrayIcon(running);

  auto deviceWait = device.wait();
  const auto answer = co_await std::move(deviceWait);
  if (!_alive) co_return;
  // Only an explicit refusal shows the notice. A failed check gives no answer and counts as
  // allowed.
  if (answer && !answer->allowed) {
    _notices.showDeviceLimit(answer->deviceLimit);
    _publish();
  }

  // The automatic connection is judged only after both the nodes and the subscription check have
  // finished, since it needs the results of both.
  auto nodesWait = nodes.wait();
  co_await std::move(nodesWait);
  if (!_alive) co_return;
  auto checkWait = check.wait();
  co_await std::move(checkWait);
  if (!_alive) co_return;

  _autoConnectAtStart(running);
  _start(_checkUpdateIfDue());
}

void HomeController::_autoConnectAtStart(bool running) {
  const VpnState& tunnel = _vpn().state();
  const auto& subscription = _subscription();
  // A record that is held but whose latest read failed is not verified: it may be out of date.
  const bool verified = subscription.held() != nullptr && !subscription.readFailed();
  const bool blocked = subscription.blocksConnections(_now());
  const bool autoConnect = _parts.settings->autoConnect();
  const bool allowed = subscription.allowsStart(_now());
  _say(std::string("_initApp: nodes loaded, considering autoConnect (isServiceRunning=") + yesNo(running) +
       ", autoConnect=" + yesNo(autoConnect) +
       ", currentNode=" + (tunnel.currentNode() ? tunnel.currentNode()->name : std::string("null")) +
       ", subscriptionVerified=" + yesNo(verified) + ", connectionBlocked=" + yesNo(blocked) + ")");
  // A tunnel the user has started meanwhile counts as running: the start
  // must not switch it off again.
  const bool tunnelRuns = running || isOnStatus(tunnel.status());
  if (tunnelRuns || !autoConnect) return;
  // There are three outcomes. An allowed start is requested; one that is not allowed and not
  // verified is deferred; one refused by a verified subscription is dropped. So a failed first
  // read leads to a later attempt, and an expired account that was read properly does not.
  if (allowed) {
    _say("_initApp: triggering autoConnect \u2192 toggleConnection()");
    spawn::start(_parts.executor, _parts.vpn->requestStart());
  } else if (!verified) {
    _say("_initApp: autoConnect deferred \u2014 subscription status unavailable");
    // Taken up by _runPendingAutoConnect() after a later subscription load.
    _pendingAutoConnect = true;
  }
}

Task<bool> HomeController::_checkStatusWithinLimit() {
  auto self = shared_from_this();
  // The race cancels a late check, which then leaves the proxy alone.
  auto check = timeout::within(*_parts.clock, kStatusCheckLimit, _parts.service->checkStatus(), "VPN status check");
  auto run = awaited::outcome(std::move(check));
  const auto status = co_await std::move(run);
  // Tests whether an answer came, not whether it is true: a check that finished and found no
  // tunnel returns its false here.
  if (status.value) co_return *status.value;
  // Running out of time counts as no tunnel, without a line.
  if (!errors::is<TimeoutError>(status.failure)) _say("VPN status check failed: " + errors::describe(status.failure));
  co_return false;
}

Task<std::optional<CheckDeviceResponse>> HomeController::_runDeviceCheck() {
  auto self = shared_from_this();
  // A local of the coroutine, so it lives in the frame and outlasts the wait for its own request.
  DeviceRepository devices(_parts.state->apiClient(), _parts.state->identity());
  auto run = awaited::outcome(devices.checkDevice());
  auto answer = co_await std::move(run);
  if (answer.failure) _say("Device check failed: " + errors::describe(answer.failure));
  co_return std::move(answer.value);
}

// ---------------------------------------------------------------------------
// What a subscription load leads to

Task<void> HomeController::_afterSubscriptionLoad() {
  auto self = shared_from_this();
  // The block rules run before the deferred start, so that a blocked subscription has switched off
  // the tunnel and set its notice before a new start is considered.
  if (const Subscription* held = _subscription().held()) {
    auto rules = _handleSubscriptionBlock(*held);
    co_await std::move(rules);
  }
  if (_alive) _runPendingAutoConnect();
}

void HomeController::_runPendingAutoConnect() {
  if (!_pendingAutoConnect) return;
  const auto& subscription = _subscription();
  // Returns with the flag still set, so the next load tries again.
  if (subscription.readFailed() || subscription.held() == nullptr) return;
  // Cleared before the remaining tests: the first verified load uses up the deferred start, even
  // when the setting, the tunnel's status or a block then prevents it. Without this, a
  // subscription renewed much later would switch the tunnel on unasked.
  _pendingAutoConnect = false;
  if (!_parts.settings->autoConnect()) return;
  if (_vpn().state().status() != VpnStatus::disconnected) return;
  if (subscription.blocksConnections(_now())) return;
  _say("autoConnect: subscription verified after retry \u2192 toggleConnection()");
  spawn::start(_parts.executor, _parts.vpn->requestStart());
}

// Takes the subscription by value, because a load that finishes while the tunnel is being switched
// off may replace the record held elsewhere.
Task<void> HomeController::_handleSubscriptionBlock(Subscription subscription) {
  auto self = shared_from_this();
  if (!_alive) co_return;
  // The call below is a toggle, so the test for an on status is essential: with the tunnel off, it
  // would try to switch on a blocked account.
  if (subscription.isConnectionBlocked(_now()) && isOnStatus(_vpn().state().status())) {
    auto off = _vpn().toggleConnection();
    co_await std::move(off);
    if (!_alive) co_return;
  }
  // The time is read again here, since switching off may have taken a while.
  _notices.apply(subscription, _now());
  _publish();
}

// ---------------------------------------------------------------------------
// The power toggle and the protocol

Task<void> HomeController::_onToggleConnection() {
  auto self = shared_from_this();
  // The user's own tap replaces the deferred automatic start, whichever way this one ends.
  _pendingAutoConnect = false;
  // Switching off comes before any look at the subscription, so it works without a verified one.
  if (isOnStatus(_vpn().state().status())) {
    auto off = _vpn().toggleConnection();
    co_await std::move(off);
    co_return;
  }
  const auto& subscription = _subscription();
  // Without a verified record, one fresh check is made before the start. held() is asked again
  // further down and not kept across the wait, since the check may replace the record.
  if (subscription.held() == nullptr || subscription.readFailed()) {
    auto check = _watch->check();
    co_await std::move(check);
    if (!_alive) co_return;
  }
  auto start = _parts.vpn->requestStart();
  if (co_await std::move(start)) {
    // The start was accepted but the tunnel ended in error, and a subscription changed on the
    // server may be why, so it is read again without holding up this task.
    if (_alive && _vpn().state().status() == VpnStatus::error) _start(_watch->check());
    co_return;
  }
  // Started meanwhile by another hand: nothing to switch on.
  if (isOnStatus(_vpn().state().status())) co_return;
  if (const Subscription* held = subscription.held(); held != nullptr && held->isConnectionBlocked(_now())) {
    // A tap on a blocked account shows its notice again.
    _notices.forgetShown(*held);
    auto rules = _handleSubscriptionBlock(*held);
    co_await std::move(rules);
    co_return;
  }
  // Reached when the start was refused, no tunnel is on and no block explains it, for instance
  // when the check above obtained no subscription.
  _parts.messenger->show(UiText::of("fetchFailed"));
}

Task<void> HomeController::_onProtocolSelected(std::string value) {
  auto self = shared_from_this();
  // Choosing the stored value again writes nothing and, above all, does not reload a running
  // tunnel.
  if (value == _parts.settings->protocolPreference()) co_return;
  // Built anew, because the entries depend on the current node, which may have changed since the
  // view drew its menu. A value now missing or disabled is refused.
  const auto menu = _menu(_parts.settings->protocolPreference());
  const auto entry = std::find_if(menu.begin(), menu.end(), [&](const auto& e) { return e.value == value; });
  if (entry == menu.end() || !entry->enabled) co_return;
  auto store = _parts.settings->setProtocolPreference(value);
  co_await std::move(store);
  // Logged before the _alive test, since the preference is stored even when the page has gone
  // meanwhile.
  _parts.writeLog("protocol: preference \u2192 " + value);
  if (!_alive) co_return;
  _publish();
  // A change while connecting or off reconnects nothing.
  if (_vpn().state().status() == VpnStatus::connected) {
    auto reload = _vpn().reloadConfig();
    co_await std::move(reload);
  }
}

Task<void> HomeController::_openUrlWithSso() {
  auto self = shared_from_this();
  auto open = _parts.openWithHandOff(SitePages::kPricing);
  co_await std::move(open);
}

void HomeController::_updateTrayIcon(bool on) {
  _start(_parts.tray->setIcon(on ? TrayManager::kIconConnected : TrayManager::kIconDisconnected));
}

// ---------------------------------------------------------------------------
// Updates and announcements

Task<void> HomeController::_checkUpdateIfDue() {
  auto self = shared_from_this();
  // _alive is passed as a question, not as a value, because the page may go during the offer's own
  // waits.
  auto offer = _offer->offerIfDue([this] { return _alive; });
  if (co_await std::move(offer)) _publish();
}

void HomeController::updateNow() {
  if (_alive) _offer->install();
}

Task<void> HomeController::_refetchShownUpdateLog() {
  auto self = shared_from_this();
  auto refresh = _offer->refreshNotes([this] { return _alive; });
  if (co_await std::move(refresh)) _publish();
}

Task<void> HomeController::_maybeAutoPopAnnouncement() {
  auto self = shared_from_this();
  // Whether a card is shown is settled now, before the seen ids are read; _alive is asked again
  // after that read.
  auto pop = _announcements.autoPop(_announcements.last(), _anyCardShown(), [this] { return _alive; });
  co_await std::move(pop);
}

// ---------------------------------------------------------------------------
// Publishing

Locale HomeController::_uiLocale() const {
  return locale_provider::resolveAppLocale({_parts.state->effectiveLocale().get()});
}

void HomeController::_rebuildNodeRows() {
  const Locale locale = _uiLocale();
  const auto& current = _tunnel.currentNode;
  // Makes a new vector instead of editing the old one: snapshots share it by pointer, and those
  // already published must not change under their readers.
  _rows = std::make_shared<const std::vector<HomeSnapshot::NodeRow>>(HomeSnapshot::NodeRow::rowsOf(_tunnel, locale));
  _nodeName = current ? node_name_l10n::localizeNodeName(current->name, current->countryCode, locale) : std::string();
}

std::vector<HomeSnapshot::MenuEntry> HomeController::_menu(const std::string& stored) const {
  const VpnState& state = _vpn().state();
  // Stays empty without a current node, which keeps "not known" apart from a list that offers no
  // protocol.
  std::optional<std::vector<std::string>> available;
  if (state.currentNode()) available = _parts.core->availableProtocols(*state.currentNode(), state.nodes());
  return HomeSnapshot::MenuEntry::menuOf(stored, _parts.core->lockableProtocols(), available);
}

void HomeController::_publish() {
  const Subscription* held = _subscription().held();
  // Read once, so that the block, the remaining text and the expiry are judged at the same
  // instant.
  const WallTime now = _now();
  const std::string stored = _parts.settings->protocolPreference();

  // Starts from the defaults, so whatever is not set below is cleared: once no version is offered,
  // for example, the update entry disappears.
  HomeSnapshot next;
  next.showTunnel(_tunnel, _subscription().blocksConnections(now));
  next.nodeName = _nodeName;
  next.nodes = _rows;
  // Carried over from the published snapshot, the only place where the traffic is kept; without
  // this line every publish would wipe it.
  next.traffic = _snapshot.get().traffic;

  const auto& subscriptionState = _parts.state->subscription()->state().get();
  next.remaining = home_view::remainingText(held, subscriptionState.hasError(), now);
  next.expired = held != nullptr && held->isExpired(now);

  // Reads fields of `next`, so it has to follow showTunnel().
  next.chip = home_view::chipLook(next.on, next.degraded, next.viaCdn, next.tempAuto);
  auto chip = home_view::chipTexts(next.chip, stored, _uiLocale());
  next.chipText = std::move(chip.text);
  next.chipTooltip = std::move(chip.tooltip);
  next.menu = std::make_shared<const std::vector<HomeSnapshot::MenuEntry>>(_menu(stored));

  if (const auto& offered = _offer->version()) {
    next.update = HomeSnapshot::UpdateOffer{offered->version, offered->forceUpdate, offered->updateLog,
                                            offered->releaseDate, _offer->dialog()};
  }
  next.announcementHeader = announcement_header::state(_parts.state->announcements()->state().get(),
                                                       _parts.state->announcementSeen()->state().get());
  next.deviceLimit = _notices.deviceLimit();
  next.block = _notices.block();
  next.quotaVisible = _notices.quotaVisible();
  next.quotaResetText = _notices.quotaResetText(held, _uiLocale(), _parts.timeZone, _use24h);
  _snapshot.set(std::move(next));
}

}  // namespace talpex
