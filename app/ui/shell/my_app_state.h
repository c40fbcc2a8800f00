#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "app/core/ipc/named_pipe_client.h"
#include "app/core/runtime/asio.h"
#include "app/core/runtime/clock.h"
#include "app/core/runtime/observable.h"
#include "app/core/runtime/tick_timer.h"
#include "app/core/utils/debug_console.h"
#include "app/core/utils/windows_system_proxy.h"
#include "app/features/providers/state_container.h"
#include "app/features/vpn/data/direct_domains_service.h"
#include "app/features/vpn/providers/vpn_service.h"
#include "app/features/vpn/providers/vpn_providers.h"
#include "app/l10n/app_localizations.h"
#include "app/platform/native_services.h"
#include "app/ui/shell/root_navigator.h"
#include "app/ui/shell/screen_parts.h"

namespace talpex {

// What the shell works with: the screens' parts and the shell's own. Each
// pointer must outlive it.
struct ShellParts : ScreenParts {
  NativeServices* native = nullptr;
  // The tunnel worker's socket and the desktop proxy: the ones `service` uses.
  const NamedPipeClient* worker = nullptr;
  WindowsSystemProxy* proxy = nullptr;
  // The direct-domain source (the engine's); it takes the backend client's
  // request client while the shell runs.
  std::shared_ptr<DirectDomainsService> directDomains;
  // The text table of the locale in effect; null when none is available.
  // Empty: the table of the state container's locale in effect.
  std::function<std::unique_ptr<AppLocalizations>()> texts;
  // Ends the process; empty: platform::exitNow.
  std::function<void(int code)> exit;
};

// The application shell's state, made once at start and kept for the life of
// the process: the window's and the tray's events, the tray menu, the hooks
// lent to the backend client, the updater and the direct-domain source, the
// heartbeat, the device-revoked road and the forced exit. Engine loop;
// create() it, since the work it starts holds it.
class MyAppState : public std::enable_shared_from_this<MyAppState> {
 public:
  static constexpr Duration kHeartbeatEvery = std::chrono::seconds(150);
  static constexpr const char* kShowWindowKey = "show_window";
  static constexpr const char* kExitKey = "exit_app";
  static constexpr const char* kRevokedFallback = "This device has been removed. Please sign in again.";

  static std::shared_ptr<MyAppState> create(ShellParts parts);

  // The shell starts: listens to the window and the tray, builds the tray,
  // lends its hooks and starts the heartbeat. Once.
  void initState();
  // Ends the heartbeat, takes back the hooks that may not outlive the shell
  // and stops listening.
  void dispose();

  // Every 150 s and whenever the window gains focus, while signed in: the
  // profile (the backend's check that this device is still allowed), then a
  // token refresh when one is due. Never fails.
  Task<void> heartbeatProbe();
  // The backend client's report of a removed device. Returns at once.
  void handleDeviceRevoked();
  // The tray's Exit: everything put back that can be, then the process ends.
  Task<void> forceExit();

  bool isRevoking() const { return _isRevoking; }
  // The tunnel test lent to the backend client and the updater.
  bool isVpnConnected() const;

 private:
  explicit MyAppState(ShellParts parts);

  void _onWindowEvent(const WindowEvent& event);
  void _onTrayEvent(const TrayEvent& event);
  void _run(Task<void> task);
  Task<void> _initTray();
  Task<void> _showWindow();
  Task<void> _doRevoke(std::string message);
  // The node reports' last flush, for the node now current.
  static Task<void> _flushBeforeExit(std::weak_ptr<MyAppState> weak);
  std::optional<std::string> _currentNodeId() const;
  std::string _text(const std::string& (AppLocalizations::*getter)() const, const char* fallback) const;
  void _log(std::string_view line) const { _parts.log(line); }
  void _say(const std::string& line) const { debug_console::say(_parts.console, line); }

  ShellParts _parts;
  WindowManager& _window;
  TrayManager& _tray;
  std::unique_ptr<TickTimer> _heartbeatTimer;
  ListenHandle _windowEvents;
  ListenHandle _trayEvents;
  std::map<std::int64_t, std::string> _menuKeys;  // the tray service's item ids
  bool _isRevoking = false;
  bool _started = false;
};

}  // namespace talpex
