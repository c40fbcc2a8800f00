/*
 * Assembles the engine's collaborators into a start-up sequence and into the parts bundles the
 * screens work with, and undoes the links when the engine ends. start() registers the teardown
 * hook, fills the steps the options left empty with the shell's own, and launches AppStartup. That
 * calls back into _startApplication(), which creates the state, runs the caller's hook and shows
 * the gate page. The shell's coroutines hold a shared_ptr to it, so it outlives their suspensions.
 */
#include "app/ui/shell/app_shell.h"

#include "app/core/runtime/spawn.h"
#include "app/core/utils/ui_log.h"
#include "app/features/vpn/core/vpn_cores.h"
#include "app/ui/shell/engine.h"
#include "app/ui/shell/proxy_residue.h"
#include "app/ui/shell/sign_out_road.h"

namespace talpex {

std::shared_ptr<AppShell> AppShell::create(Engine& engine, NativeServices& native,
                                           std::shared_ptr<UncaughtErrors> uncaught, Options options) {
  // The constructor is private, which std::make_shared could not call.
  return std::shared_ptr<AppShell>(new AppShell(engine, native, std::move(uncaught), std::move(options)));
}

AppShell::AppShell(Engine& engine, NativeServices& native, std::shared_ptr<UncaughtErrors> uncaught, Options options)
    : _engine(engine), _native(native), _uncaught(std::move(uncaught)), _o(std::move(options)) {
  // A null handler is replaced here because the install step dereferences it.
  if (!_uncaught) _uncaught = std::make_shared<UncaughtErrors>();
  if (!_o.parts.log) _o.parts.log = [](std::string_view line) { UiLog::log(line); };
}

void AppShell::start() {
  if (_started) return;
  _started = true;
  // The engine keeps the shell until its teardown ends it.
  _engine.onTeardown([self = shared_from_this()] { self->_dispose(); });

  AppStartup::Steps steps = _o.steps;
  if (!steps.installUncaughtHandler) steps.installUncaughtHandler = [uncaught = _uncaught] { uncaught->install(); };
  // The start-up is the shell's own: it runs these while the shell lives.
  if (!steps.selfHeal) steps.selfHeal = [this] { return _selfHeal(); };
  // The engine's own settings and core: the process-wide ones in the product.
  if (!steps.initSettings) steps.initSettings = [this] { return _initSettings(); };
  // May still be empty afterwards; AppStartup then puts in its own exit.
  if (!steps.exit) steps.exit = _o.parts.exit;
  // Set without a check, unlike the steps above: a startApplication given in the options is
  // overwritten.
  steps.startApplication = [this] { _startApplication(); };
  // Kept in a member because run() is a coroutine that goes on using the AppStartup after start()
  // has returned.
  _startup = std::make_unique<AppStartup>(_engine.executor(), *_native.windowManager, std::move(steps), _o.parts.log);
  spawn::start(_engine.executor(), _startup->run());
}

ScreenParts AppShell::screenParts() {
  ScreenParts p;
  p.executor = _engine.executor();
  p.clock = &_engine.clock();
  p.console = _o.parts.console ? _o.parts.console : _engine.console();
  p.log = _o.parts.log;
  p.state = &_engine.state();
  p.vpn = &_engine.vpn();
  p.service = &_engine.vpnService();
  p.settings = &_engine.settings();
  p.navigator = &_navigator;
  p.messenger = &_messenger;
  p.urls = _native.urlLauncher.get();
  return p;
}

ShellParts AppShell::_shellParts() {
  ShellParts p = _o.parts;
  // Overwrites the ScreenParts base alone, so what ShellParts adds keeps the options' values. The
  // console and log overrides survive too, since screenParts() reads them from the same options.
  static_cast<ScreenParts&>(p) = screenParts();
  p.native = &_native;
  p.worker = &_engine.vpnService().pipe();
  p.proxy = &_engine.vpnService().proxy();
  if (!p.directDomains) p.directDomains = _engine.directDomains();
  return p;
}

void AppShell::_startApplication() {
  _state = MyAppState::create(_shellParts());
  _state->initState();
  if (_o.onApplicationStarted) _o.onApplicationStarted();
  _navigator.replaceAll(RootNavigator::Pages::gate);
}

Task<void> AppShell::signOut() {
  auto self = shared_from_this();
  auto road = sign_out_road::run(SignOutSteps::of(_engine.state(), _engine.vpn(), _engine.vpnService()),
                                 "Error stopping VPN during logout: ", _engine.console());
  co_await std::move(road);
  _navigator.replaceAllWithLogin();
}

Task<void> AppShell::_initSettings() {
  auto self = shared_from_this();
  // The protocol preference is normalized from loaded settings, so init() must finish first. If it
  // throws, the normalization is skipped and AppStartup logs the failure.
  auto init = _engine.settings().init();
  co_await std::move(init);
  auto normalize = VpnCores::normalizeProtocolPreference(_engine.settings(), _engine.core());
  co_await std::move(normalize);
}

Task<void> AppShell::_selfHeal() {
  auto self = shared_from_this();
  auto& service = _engine.vpnService();
  auto heal = proxy_residue::selfHeal(service.proxy(), service.pipe(), _o.parts.log, _engine.console());
  co_await std::move(heal);
}

void AppShell::_dispose() {
  // Null when the engine ends before start-up reached its last step.
  if (_state) _state->dispose();
  // The engine's request client ends with the engine's loop: the direct-domain
  // source, which lives for the process, must not keep it (its pooled
  // connections would be freed after their loop, at the process's exit).
  if (_started) {
    // The same choice as in _shellParts(), so the client is cleared on the source the state was
    // given.
    const auto& domains = _o.parts.directDomains ? _o.parts.directDomains : _engine.directDomains();
    domains->setSharedClient(nullptr);
  }
  _navigator.detach();
  _messenger.detach();
}

}  // namespace talpex
