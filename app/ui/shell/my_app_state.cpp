/*
 * Turns window, tray and heartbeat events into coroutines run on the shell's executor. initState
 * connects the event sources and lends the hooks, dispose disconnects, and in between the handlers
 * hand their work to _run and return. A coroutine holds a shared_ptr to the shell across its
 * waits, while the lent hooks hold only a weak one. Two roads end a session: a revoked device
 * leads through sign-out to the login page, and the tray's Exit puts back the proxy and stops the
 * tunnel before ending the process.
 */
#include "app/ui/shell/my_app_state.h"

#include "app/core/ipc/worker_contract.h"
#include "app/core/runtime/errors.h"
#include "app/core/runtime/spawn.h"
#include "app/core/utils/ui_log.h"
#include "app/features/update/data/update_service.h"
#include "app/features/settings/state/locale_provider.h"
#include "app/platform/platform.h"
#include "app/ui/shell/sign_out_road.h"

namespace talpex {

namespace {

// A lookup that throws becomes null, which _text answers with its English fallback, so a missing
// table never stops the tray or a sign-out.
std::unique_ptr<AppLocalizations> tableInEffect(StateContainer& state) {
  try {
    return app_localizations::lookupAppLocalizations(
        locale_provider::resolveAppLocale({state.effectiveLocale().get()}));
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

// Uses new because std::make_shared cannot reach the private constructor. The shared_ptr must
// exist before initState, whose weak_from_this and coroutines depend on it.
std::shared_ptr<MyAppState> MyAppState::create(ShellParts parts) {
  return std::shared_ptr<MyAppState>(new MyAppState(std::move(parts)));
}

MyAppState::MyAppState(ShellParts parts)
    : _parts(std::move(parts)), _window(*_parts.native->windowManager), _tray(*_parts.native->trayManager) {
  // Empty parts get their defaults here, so later code calls them without a check. The texts
  // default looks the locale up at each call rather than keeping one table.
  if (!_parts.clock) _parts.clock = &Clock::system();
  if (!_parts.log) _parts.log = [](std::string_view line) { UiLog::log(line); };
  if (!_parts.texts) _parts.texts = [state = _parts.state] { return tableInEffect(*state); };
  if (!_parts.exit) _parts.exit = [](int code) { platform::exitNow(code); };
}

void MyAppState::initState() {
  // A second call would listen twice and start a second heartbeat. dispose leaves _started set, so
  // a disposed shell cannot be started again.
  if (_started) return;
  _started = true;
  _windowEvents = _window.events().listen([this](const WindowEvent&, const WindowEvent& e) { _onWindowEvent(e); });
  _trayEvents = _tray.events().listen([this](const TrayEvent&, const TrayEvent& e) { _onTrayEvent(e); });
  _run(_initTray());

  // The hooks are stored outside the shell, so a strong pointer in them would keep it alive. Once
  // it is gone, the revoke hook does nothing and the tunnel test answers false.
  std::weak_ptr<MyAppState> weak = weak_from_this();
  auto& api = *_parts.state->apiClient();
  api.setOnDeviceRevoked([weak] {
    if (auto self = weak.lock()) self->handleDeviceRevoked();
  });
  auto connected = [weak] {
    auto self = weak.lock();
    return self && self->isVpnConnected();
  };
  api.setIsVpnConnected(connected);
  _parts.directDomains->setSharedClient(api.requestClient());
  // dispose leaves this hook in place; called after the shell's end, it finds the weak pointer
  // expired and completes without a flush.
  UpdateService::beforeExit = [weak] { return _flushBeforeExit(weak); };
  UpdateService::isVpnConnected = connected;

  _heartbeatTimer = std::make_unique<TickTimer>(*_parts.clock, _parts.executor);
  _heartbeatTimer->every(kHeartbeatEvery, [this] { _run(heartbeatProbe()); });
}

void MyAppState::dispose() {
  // The timer's callback captures a bare this, so it is stopped first. The null check lets dispose
  // run even when initState never did.
  if (_heartbeatTimer) _heartbeatTimer->cancel();
  auto& api = *_parts.state->apiClient();
  api.setOnDeviceRevoked({});
  api.setIsVpnConnected({});
  UpdateService::isVpnConnected = {};
  _windowEvents.reset();
  _trayEvents.reset();
}

bool MyAppState::isVpnConnected() const { return _parts.vpn->vpn().state().status() == VpnStatus::connected; }

void MyAppState::_run(Task<void> task) { spawn::start(_parts.executor, std::move(task)); }

void MyAppState::_onWindowEvent(const WindowEvent& event) {
  switch (event.kind) {
    case WindowEvent::Kind::close:
      // Closing only hides: the process, the tray and any tunnel go on.
      _run(_window.hide());
      break;
    case WindowEvent::Kind::focus: _run(heartbeatProbe()); break;
    default: break;
  }
}

void MyAppState::_onTrayEvent(const TrayEvent& event) {
  switch (event.kind) {
    case TrayEvent::Kind::mouseDown: _run(_showWindow()); break;
    case TrayEvent::Kind::rightMouseDown: _run(_tray.popUpContextMenu()); break;
    case TrayEvent::Kind::menuItemClick: {
      // Clicks carry the tray service's id, not our key. An id not in the map, as before _initTray
      // has filled it, is ignored.
      const auto item = _menuKeys.find(event.itemId);
      if (item == _menuKeys.end()) break;
      if (item->second == kShowWindowKey) _run(_showWindow());
      if (item->second == kExitKey) _run(forceExit());
      break;
    }
    default: break;
  }
}

Task<void> MyAppState::_initTray() {
  auto self = shared_from_this();
  auto icon = _tray.setIcon(TrayManager::kIconDisconnected);
  co_await std::move(icon);
  auto tip = _tray.setToolTip("Talpex");
  co_await std::move(tip);
  // Built once: a later change of language leaves the labels as they are.
  std::vector<TrayMenuItem> items{
      {TrayMenuItem::Kind::normal, kShowWindowKey, _text(&AppLocalizations::trayShowWindow, "Show Window"), true},
      {TrayMenuItem::Kind::separator, "", "", false},
      {TrayMenuItem::Kind::normal, kExitKey, _text(&AppLocalizations::trayExit, "Exit"), true},
  };
  auto menu = _tray.setContextMenu(items);
  const auto ids = co_await std::move(menu);
  _menuKeys.clear();
  // Ids pair with items by position, and the separator uses up a place without getting an entry:
  // ids 7, 8, 9 leave 7 for show_window and 9 for exit_app. The double bound covers a list of
  // another length.
  for (std::size_t i = 0; i < ids.size() && i < items.size(); ++i) {
    if (items[i].kind == TrayMenuItem::Kind::normal) _menuKeys[ids[i]] = items[i].key;
  }
}

Task<void> MyAppState::_showWindow() {
  auto self = shared_from_this();
  auto show = _window.show();
  co_await std::move(show);
  auto focus = _window.focus();
  co_await std::move(focus);
}

Task<void> MyAppState::heartbeatProbe() {
  auto self = shared_from_this();
  auto auth = _parts.state->auth();
  if (!auth->state().get().isAuthenticated()) co_return;
  // A failed fetch, for example while offline, is swallowed here so that the token refresh below
  // still gets its turn.
  try {
    // The answer is not needed: the request itself is the check, and a
    // removed device is reported through the backend client's hook.
    auto profile = _parts.state->authRepository()->fetchProfile();
    co_await std::move(profile);
  } catch (...) {
  }
  auto refresh = auth->refreshTokenIfDue();
  co_await std::move(refresh);
}

void MyAppState::handleDeviceRevoked() {
  // Several requests may report the same removal. The flag drops reports while a sign-out runs,
  // and the check below drops those that arrive once the user is signed out.
  if (_isRevoking) return;
  if (!_parts.state->auth()->state().get().isAuthenticated()) return;
  // Set before the task is started, not inside it, so a report arriving before _doRevoke first
  // runs is already turned away.
  _isRevoking = true;
  std::string message = kRevokedFallback;
  if (_parts.navigator->exists()) message = _text(&AppLocalizations::errorDeviceRevoked, kRevokedFallback);
  _run(_doRevoke(std::move(message)));
}

Task<void> MyAppState::_doRevoke(std::string message) {
  auto self = shared_from_this();
  auto road = sign_out_road::run(SignOutSteps::of(*_parts.state, *_parts.vpn, *_parts.service),
                                 "Revoke: stop VPN error: ", _parts.console);
  co_await std::move(road);
  // The hooks run before the login page may throw. Catching that here lets the flag below be
  // cleared, so a removal after a new sign-in is handled again. The navigator is tested anew
  // because the GUI may have detached during the sign-out.
  try {
    if (_parts.navigator->exists()) _parts.navigator->replaceAllWithLogin(message);
  } catch (...) {
    spawn::reportUncaught(std::current_exception());
  }
  _isRevoking = false;
}

Task<void> MyAppState::forceExit() {
  auto self = shared_from_this();
  // Each step may fail on its own; the exit comes all the same.
  auto step = [](Task<void> task) -> Task<void> {
    try {
      co_await std::move(task);
    } catch (...) {
      spawn::reportUncaught(std::current_exception());
    }
  };
  auto hide = step(_window.hide());
  co_await std::move(hide);
  auto untray = step(_tray.destroy());
  co_await std::move(untray);
  // Runs before the stop request, so the node id is read before this road asks the worker to end
  // the tunnel.
  auto flush = step(_flushBeforeExit(weak_from_this()));
  co_await std::move(flush);
  _say("App closing, stopping VPN via service...");
  _log("exit: stopping VPN and restoring proxy");
  // The proxy is put back before the worker is asked, so a worker that is slow to answer cannot
  // delay it.
  auto restore = step(_parts.proxy->disableIfOurs());
  co_await std::move(restore);
  try {
    // Bounded on both sides: a silent worker must not keep a hidden,
    // tray-less process alive that later starts would be forwarded to.
    Json request{{std::string(worker_contract::cmdKey), std::string(worker_contract::stopCmd)}};
    auto stop = _parts.worker->send(std::move(request), worker_contract::forcedExitStopOpenLimit,
                                    worker_contract::forcedExitStopReplyLimit);
    co_await std::move(stop);
  } catch (...) {
    // A refused or timed-out stop is only reported; control falls through to the exit, which uses
    // code 0 either way.
    const std::string error = errors::describe(std::current_exception());
    _say("Error stopping VPN via service or timeout: " + error);
    _log("exit: stop failed: " + error);
  }
  _log("exit: bye");
  _parts.exit(0);
}

Task<void> MyAppState::_flushBeforeExit(std::weak_ptr<MyAppState> weak) {
  // The lock keeps the shell, and with it the parts pointers used below, alive until the flush has
  // finished.
  auto self = weak.lock();
  if (!self) co_return;
  auto flush = self->_parts.vpn->nodeTelemetryReporter().flushBeforeExit(self->_currentNodeId());
  co_await std::move(flush);
}

std::optional<std::string> MyAppState::_currentNodeId() const {
  const auto& node = _parts.vpn->vpn().state().currentNode();
  if (!node) return std::nullopt;
  return node->id;
}

std::string MyAppState::_text(const std::string& (AppLocalizations::*getter)() const, const char* fallback) const {
  const auto table = _parts.texts();
  if (!table) return fallback;
  // The getter returns a reference into the table, which dies with this call; returning by value
  // copies the text out first.
  return ((*table).*getter)();
}

}  // namespace talpex
