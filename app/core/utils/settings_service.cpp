/*
 * Maps named settings onto keys of one Preferences store, which init() fetches from the
 * StoreSource and the getters, setters and clears reach through _store(). Two settings do more
 * than pass a value through. The cached node list is sealed and Base64-encoded on the way in and
 * unsealed on the way out, and the launch switch also drives the start-at-login entry.
 */
#include "app/core/utils/settings_service.h"

#include <exception>

#include "app/core/runtime/base64.h"
#include "app/core/runtime/errors.h"
#include "app/core/runtime/json_read.h"
#include "app/core/runtime/utf_text.h"
#include "app/core/utils/preferences_facility.h"
#include "app/platform/platform.h"

namespace talpex {

SettingsService::SettingsService(StoreSource source,
                                 std::shared_ptr<const DataProtection> protection,
                                 StartAtLogin& launch)
    : _source(std::move(source)), _protection(std::move(protection)), _launch(launch) {}

// The lambda runs in init(), not here, so building the service does not open the preferences file.
// That leaves PrefsGuard free to repair the file in between.
SettingsService& SettingsService::instance() {
  static SettingsService service([] { return preferences_facility::instance(); },
                                 platform::userDataProtection(), platform::startAtLogin());
  return service;
}

// If the source throws, _prefs keeps its earlier value, so a failed first init() leaves isReady()
// false and can be repeated.
Task<void> SettingsService::init() {
  _prefs = _source();
  co_return;
}

Preferences& SettingsService::_store() const {
  if (!_prefs) throw StateError("Field '_prefs' has not been initialized.");
  return *_prefs;
}

std::optional<std::string> SettingsService::lastNodeId() const {
  return _store().getString(kLastNodeId);
}
std::string SettingsService::protocolPreference() const {
  return _store().getString(kProtocolPreference).value_or("auto");
}
std::string SettingsService::bypassDomains() const {
  return _store().getString(kBypassDomains).value_or("");
}

// Reads the raw value because getString would throw TypeError for another kind. Decoding,
// unsealing and the UTF-8 check share one try block, so a failure in any of them reads as absent,
// while the StateError before init() still reaches the caller.
std::optional<std::string> SettingsService::cachedNodes() const {
  const Json* stored = _store().getRaw(kCachedNodes);
  if (stored == nullptr || !stored->is_string()) return std::nullopt;
  const auto& text = stored->get_ref<const std::string&>();
  try {
    // Earlier versions kept the list in the clear; only a JSON text counts.
    if (!text.empty() && text.front() == '[') {
      (void)json_read::parse(text);
      return text;
    }
    // The Base64 alphabet has no '[', so a sealed value cannot be taken for clear text above.
    return utf_text::requireUtf8(_protection->unprotect(base64::decode(text)));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> SettingsService::runningConfigFingerprint() const {
  return _store().getString(kRunningConfigFingerprint);
}
std::optional<std::int64_t> SettingsService::runningConfigStartedAtMs() const {
  return _store().getInt(kRunningConfigStartedAt);
}
std::optional<std::int64_t> SettingsService::remoteControlNodesVersion() const {
  return _store().getInt(kRemoteControlNodesVersion);
}
std::optional<std::int64_t> SettingsService::remoteControlReconnectHandled() const {
  return _store().getInt(kRemoteControlReconnectHandled);
}
bool SettingsService::autoConnect() const { return _store().getBool(kAutoConnect).value_or(true); }
bool SettingsService::smartRouting() const {
  return _store().getBool(kSmartRouting).value_or(true);
}
bool SettingsService::launchOnStartup() const {
  return _store().getBool(kLaunchOnStartup).value_or(false);
}
std::optional<std::string> SettingsService::language() const {
  return _store().getString(kLanguage);
}

Task<void> SettingsService::setLastNodeId(std::string value) {
  co_await _store().setString(kLastNodeId, std::move(value));
}
Task<void> SettingsService::setProtocolPreference(std::string value) {
  co_await _store().setString(kProtocolPreference, std::move(value));
}
Task<void> SettingsService::setBypassDomains(std::string value) {
  co_await _store().setString(kBypassDomains, std::move(value));
}
// The store is looked up first, so a call before init() fails without sealing anything.
Task<void> SettingsService::setCachedNodes(std::string json) {
  Preferences& store = _store();
  const std::string sealed = base64::encode(_protection->protect(json));
  co_await store.setString(kCachedNodes, sealed);
}
Task<void> SettingsService::setRunningConfigFingerprint(std::string value) {
  co_await _store().setString(kRunningConfigFingerprint, std::move(value));
}
Task<void> SettingsService::setRunningConfigStartedAtMs(std::int64_t value) {
  co_await _store().setInt(kRunningConfigStartedAt, value);
}
Task<void> SettingsService::setRemoteControlNodesVersion(std::int64_t value) {
  co_await _store().setInt(kRemoteControlNodesVersion, value);
}
Task<void> SettingsService::setRemoteControlReconnectHandled(std::int64_t value) {
  co_await _store().setInt(kRemoteControlReconnectHandled, value);
}
Task<void> SettingsService::setAutoConnect(bool value) {
  co_await _store().setBool(kAutoConnect, value);
}
Task<void> SettingsService::setSmartRouting(bool value) {
  co_await _store().setBool(kSmartRouting, value);
}
Task<void> SettingsService::setLaunchOnStartup(bool value) {
  // An absent key reads as false here, so a failed first switch-on stores false rather than
  // removing the key.
  const bool previous = launchOnStartup();
  co_await _store().setBool(kLaunchOnStartup, value);
  // co_await is not allowed inside a catch handler, so the failure is carried out of it and the
  // old value is written back below.
  std::exception_ptr failure;
  try {
    if (value) {
      _launch.enable();
    } else {
      _launch.disable();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  // The stored value follows the registration: a switch that could not be
  // registered must not read as set at the next opening.
  co_await _store().setBool(kLaunchOnStartup, previous);
  // Reached only when the write-back succeeded; otherwise the caller gets the store's error
  // instead.
  std::rethrow_exception(failure);
}
Task<void> SettingsService::setLanguage(std::string value) {
  co_await _store().setString(kLanguage, std::move(value));
}

// Three separate writes in order: an error in one ends the call with the earlier removals kept.
Task<void> SettingsService::clearCachedNodes() {
  Preferences& store = _store();
  co_await store.remove(kCachedNodes);
  co_await store.remove(kRunningConfigFingerprint);
  co_await store.remove(kRunningConfigStartedAt);
}

Task<void> SettingsService::clearRemoteControl() {
  Preferences& store = _store();
  co_await store.remove(kRemoteControlNodesVersion);
  co_await store.remove(kRemoteControlReconnectHandled);
}

}  // namespace talpex
