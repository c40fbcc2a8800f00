#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/runtime/asio.h"
#include "app/core/utils/preferences.h"
#include "app/platform/data_protection.h"
#include "app/platform/start_at_login.h"

namespace talpex {

// The owner of the twelve settings keys of the preferences store. Getters
// read the store's in-memory copy and apply the key's default when it is
// absent (defaults are never written); setters complete once the value is
// stored. Getters, setters and clears fail with StateError before init()
// and pass store errors on to their callers.
class SettingsService {
 public:
  static constexpr const char* kLastNodeId = "setting_last_node_id";
  static constexpr const char* kProtocolPreference = "setting_protocol_preference";
  static constexpr const char* kBypassDomains = "setting_bypass_domains";
  static constexpr const char* kCachedNodes = "setting_cached_nodes";
  static constexpr const char* kRunningConfigFingerprint = "setting_running_config_fingerprint";
  static constexpr const char* kRunningConfigStartedAt = "setting_running_config_started_at";
  static constexpr const char* kRemoteControlNodesVersion = "remote_control_nodes_version";
  static constexpr const char* kRemoteControlReconnectHandled = "remote_control_reconnect_handled";
  static constexpr const char* kAutoConnect = "setting_auto_connect";
  static constexpr const char* kSmartRouting = "setting_smart_routing";
  static constexpr const char* kLaunchOnStartup = "setting_launch_on_startup";
  static constexpr const char* kLanguage = "setting_language";

  // Where init() gets its store from.
  using StoreSource = std::function<std::shared_ptr<Preferences>()>;

  // `launch` must outlive the service.
  SettingsService(StoreSource source, std::shared_ptr<const DataProtection> protection,
                  StartAtLogin& launch);

  // The process-wide service over the preferences facility, the user's
  // data protection and the shared start-at-login facility.
  static SettingsService& instance();

  // Takes the store; called once at start, after PrefsGuard::ensureReadable.
  Task<void> init();
  bool isReady() const { return _prefs != nullptr; }

  std::optional<std::string> lastNodeId() const;
  std::string protocolPreference() const;  // "auto" when absent
  std::string bypassDomains() const;       // "" when absent
  // The node list as JSON text. A legacy value stored in the clear (a JSON
  // text that begins with "[") is returned as it is; anything else that
  // cannot be unsealed, and a value that is not a text, reads as absent.
  std::optional<std::string> cachedNodes() const;
  std::optional<std::string> runningConfigFingerprint() const;
  std::optional<std::int64_t> runningConfigStartedAtMs() const;
  std::optional<std::int64_t> remoteControlNodesVersion() const;
  std::optional<std::int64_t> remoteControlReconnectHandled() const;
  bool autoConnect() const;      // true when absent
  bool smartRouting() const;     // true when absent
  bool launchOnStartup() const;  // false when absent
  // "system" or a language code; null and "system" both follow the system.
  std::optional<std::string> language() const;

  Task<void> setLastNodeId(std::string value);
  Task<void> setProtocolPreference(std::string value);
  Task<void> setBypassDomains(std::string value);
  // Stores Base64 of the node list sealed with the data protection.
  Task<void> setCachedNodes(std::string json);
  Task<void> setRunningConfigFingerprint(std::string value);
  Task<void> setRunningConfigStartedAtMs(std::int64_t value);
  Task<void> setRemoteControlNodesVersion(std::int64_t value);
  Task<void> setRemoteControlReconnectHandled(std::int64_t value);
  Task<void> setAutoConnect(bool value);
  Task<void> setSmartRouting(bool value);
  // Stores the value, then enables or disables the start-at-login entry;
  // when that step fails the previous value is stored back and the failure
  // reaches the caller.
  Task<void> setLaunchOnStartup(bool value);
  Task<void> setLanguage(std::string value);

  // Removes the cached node list, then the running configuration's
  // fingerprint and start time.
  Task<void> clearCachedNodes();
  // Removes the handled remote-control marks.
  Task<void> clearRemoteControl();

 private:
  Preferences& _store() const;

  StoreSource _source;
  std::shared_ptr<const DataProtection> _protection;
  StartAtLogin& _launch;
  std::shared_ptr<Preferences> _prefs;
};

}  // namespace talpex
