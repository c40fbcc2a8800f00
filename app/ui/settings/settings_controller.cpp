/*
 * Drives the settings hub from two sources, the subscription state and the effective locale; a
 * change in either recomputes the card into _s, and _publish() passes it on if it differs. The
 * quit confirmation lives in the same _s, so card rebuilds leave it standing. Navigation happens
 * at once, while renewal and quitting run as tasks that hold the controller. detach() drops the
 * listeners and blocks new intents but does not stop a task already started.
 */
#include "app/ui/settings/settings_controller.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "app/core/runtime/awaited.h"
#include "app/core/runtime/errors.h"
#include "app/core/runtime/spawn.h"
#include "app/platform/platform.h"

namespace talpex {

std::shared_ptr<SettingsController> SettingsController::create(SettingsParts parts) {
  auto controller = std::shared_ptr<SettingsController>(new SettingsController(std::move(parts)));
  // Listening comes before the reload starts, so its result cannot arrive unheard.
  controller->_listen();
  controller->_rebuildCard();
  // Not awaited: the card shows what is held until fresh figures arrive.
  spawn::start(controller->_parts.executor, controller->_parts.state->subscription()->loadSubscription(true));
  return controller;
}

// _snapshot is initialised from _s, which works because _s is declared before it.
SettingsController::SettingsController(SettingsParts parts) : _parts(std::move(parts)), _snapshot(_s) {}

SettingsController::~SettingsController() = default;

void SettingsController::_listen() {
  using State = SubscriptionNotifier::State;
  _subscriptionListener = _parts.state->subscription()->state().listen([this](const State&, const State&) {
    if (_alive) _rebuildCard();
  });
  _localeListener = _parts.state->effectiveLocale().listen([this](const Locale&, const Locale&) {
    if (_alive) _rebuildCard();
  });
}

void SettingsController::detach() {
  _alive = false;
  _subscriptionListener.reset();
  _localeListener.reset();
}

void SettingsController::_rebuildCard() {
  const auto& state = _parts.state->subscription()->state().get();
  const auto* value = state.valueOrNull();
  // Two kinds of absence become one null: no value at hand, and a value that holds no
  // subscription.
  const Subscription* held = value != nullptr && value->has_value() ? &**value : nullptr;
  _s.card = traffic_card::build(held, state.hasError(), _parts.state->effectiveLocale().get(), _parts.clock->wallNow(),
                                _parts.timeZone);
  _publish();
}

void SettingsController::openGeneral() {
  if (_alive) _parts.navigator->push(RootNavigator::Pages::generalSettings);
}

void SettingsController::openAccount() {
  if (_alive) _parts.navigator->push(RootNavigator::Pages::account);
}

void SettingsController::tapCard() { openAccount(); }

void SettingsController::renew() {
  if (_alive) spawn::start(_parts.executor, _openRenew());
}

void SettingsController::quit() {
  if (!_alive) return;
  _s.quitConfirm = true;
  _publish();
}

void SettingsController::cancelQuit() {
  if (!_alive) return;
  _s.quitConfirm = false;
  _publish();
}

void SettingsController::confirmQuit() {
  // A second tap runs the steps again; the first to finish ends the process.
  if (_alive) spawn::start(_parts.executor, _performQuit());
}

Task<void> SettingsController::_openRenew() {
  auto self = shared_from_this();
  auto open = _parts.openWithHandOff(kRenewPath);
  co_await std::move(open);
}

Task<void> SettingsController::_performQuit() {
  auto self = shared_from_this();
  // The window, the tray and the tunnel's state are left as they are: they
  // end with the process.
  std::optional<std::string> nodeId;
  // The id is copied out before the first wait; with no current node it stays unset.
  if (const auto& node = _parts.vpn->vpn().state().currentNode()) nodeId = node->id;
  auto flush = _parts.vpn->nodeTelemetryReporter().flushBeforeExit(std::move(nodeId));
  co_await std::move(flush);
  // A failed stop comes back as an exception pointer instead of being thrown, so it is logged and
  // the exit below is still reached.
  auto stop = awaited::failure(_parts.service->stopVpnBeforeExit());
  const std::exception_ptr failure = co_await std::move(stop);
  if (failure) debug_console::say(_parts.console, "Error stopping VPN: " + errors::describe(failure));
  if (_parts.exit) {
    _parts.exit(0);
  } else {
    platform::exitNow(0);
  }
}

void SettingsController::_publish() {
  if (_s != _snapshot.get()) _snapshot.set(_s);
}

}  // namespace talpex
