// The preferences file as the store opens it at start, then every setting
// read through the settings service and through the typed getters, and one
// write, after which the file must open again with the same content.
#include "app/core/runtime/errors.h"
#include "app/core/utils/preferences.h"
#include "app/core/utils/settings_service.h"
#include "app/platform/linux/launch_at_startup.h"
#include "fuzz/fuzz_support.h"
#include "testing/run_task.h"

using namespace talpex;

namespace preferences_fuzz {

namespace {

// A real preferences file is a few KiB (the sealed node list is the largest
// value).
constexpr std::size_t kMaxInput = 1 << 20;
// Each lookup is linear in the keys: reading every key of a store near its
// 4096-key bound took seconds a run. The first ones read as any other.
constexpr std::size_t kKeysRead = 256;

std::vector<std::string> firstKeys(const Preferences& prefs) {
  auto keys = prefs.keys();
  if (keys.size() > kKeysRead) keys.resize(kKeysRead);
  return keys;
}

template <typename Read>
void tolerant(Read read) {
  try {
    (void)read();
  } catch (const TypeError&) {
    // the key holds a value of another kind
  } catch (const RangeError&) {
    // an integer beyond the 64-bit range
  }
}

void readEverySetting(const std::shared_ptr<Preferences>& prefs) {
  static LaunchAtStartup launch(fuzz::scratch() / "autostart");
  SettingsService settings([prefs] { return prefs; }, fuzz::testProtection(), launch);
  testkit::runTask(fuzz::loop(), settings.init());
  tolerant([&] { return settings.lastNodeId(); });
  tolerant([&] { return settings.protocolPreference(); });
  tolerant([&] { return settings.bypassDomains(); });
  tolerant([&] { return settings.cachedNodes(); });
  tolerant([&] { return settings.runningConfigFingerprint(); });
  tolerant([&] { return settings.runningConfigStartedAtMs(); });
  tolerant([&] { return settings.remoteControlNodesVersion(); });
  tolerant([&] { return settings.remoteControlReconnectHandled(); });
  tolerant([&] { return settings.autoConnect(); });
  tolerant([&] { return settings.smartRouting(); });
  tolerant([&] { return settings.launchOnStartup(); });
  tolerant([&] { return settings.language(); });
  for (const auto& key : firstKeys(*prefs)) {
    fuzz::check(prefs->getRaw(key) != nullptr, "a listed key has a value");
    tolerant([&] { return prefs->getString(key); });
    tolerant([&] { return prefs->getBool(key); });
    tolerant([&] { return prefs->getInt(key); });
    tolerant([&] { return prefs->getDouble(key); });
    tolerant([&] { return prefs->getStringList(key); });
  }
  try {
    testkit::runTask(fuzz::loop(), settings.setLastNodeId("fuzz-node"));
  } catch (const FormatError&) {
    // a key more than the file may hold: the store stays as it was
    fuzz::check(prefs->keys().size() >= json_read::storeBounds.members, "a write is refused only by a full store");
  }
}

}  // namespace

TALPEX_FUZZ_TARGET(preferences, data, size) {
  if (size > kMaxInput) return 0;
  const auto file = fuzz::scratch() / "preferences.json";
  fuzz::plant(file, fuzz::text(data, size));
  std::shared_ptr<Preferences> prefs;
  try {
    prefs = Preferences::openFile(file);
  } catch (const Error&) {
    return 0;  // unreadable, not JSON or not an object: PrefsGuard's case
  }
  readEverySetting(prefs);
  const auto reopened = Preferences::openFile(file);
  fuzz::check(reopened->keys() == prefs->keys(), "the rewritten file holds the same keys");
  for (const auto& key : firstKeys(*prefs)) {
    fuzz::check(*reopened->getRaw(key) == *prefs->getRaw(key), "the rewritten file holds the same values");
  }
  return 0;
}

}  // namespace preferences_fuzz
