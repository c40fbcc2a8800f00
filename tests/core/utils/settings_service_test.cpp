// SettingsService: defaults, round trips, the protected node list, clears,
// start at login.
#include <gtest/gtest.h>

#include <fstream>

#include "app/core/runtime/base64.h"
#include "app/core/runtime/errors.h"
#include "app/core/utils/settings_service.h"
#include "app/platform/linux/launch_at_startup.h"
#include "app/platform/linux/linux_data_protection.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"

namespace settings_service_test {

using namespace talpex;
using testkit::runTask;
namespace fs = std::filesystem;

namespace {

// One store on disk, one key file and one autostart folder, all inside the temporary folder. The
// tests write to prefs directly to plant values, and the service sees them because both use the
// same store.
class SettingsServiceTest : public ::testing::Test {
 protected:
  // A LaunchAtStartup without this call refuses to register, as a later test shows with an object
  // of its own.
  SettingsServiceTest() { launch.setup("Talpex", "/opt/talpex/Talpex"); }

  // Runs init first, since every getter and setter tested here fails with a StateError before it.
  // The test for that uses the service member directly.
  SettingsService& ready() {
    runTask(service.init());
    return service;
  }

  testkit::TempDir tmp;
  std::shared_ptr<Preferences> prefs = Preferences::openFile(tmp / "talpex" / "preferences.json");
  std::shared_ptr<LinuxDataProtection> protection =
      std::make_shared<LinuxDataProtection>(tmp / "talpex" / "keys" / "user.key");
  LaunchAtStartup launch{tmp / "autostart"};
  // The service comes last because its initializer uses protection and launch, and members are
  // destroyed in reverse order, so it also goes before them. The callback hands out the store
  // already opened above.
  SettingsService service{[this] { return prefs; }, protection, launch};
};

TEST_F(SettingsServiceTest, AnEmptyStoreReadsTheDefaults) {
  // Two kinds of default are expected: settings with a meaning of their own give a plain value,
  // and remembered state gives nothing, so a caller can tell "not yet known" from a stored value.
  auto& s = ready();
  EXPECT_EQ(s.protocolPreference(), "auto");
  EXPECT_EQ(s.bypassDomains(), "");
  EXPECT_TRUE(s.autoConnect());
  EXPECT_TRUE(s.smartRouting());
  EXPECT_FALSE(s.launchOnStartup());
  EXPECT_EQ(s.lastNodeId(), std::nullopt);
  EXPECT_EQ(s.cachedNodes(), std::nullopt);
  EXPECT_EQ(s.runningConfigFingerprint(), std::nullopt);
  EXPECT_EQ(s.runningConfigStartedAtMs(), std::nullopt);
  EXPECT_EQ(s.remoteControlNodesVersion(), std::nullopt);
  EXPECT_EQ(s.remoteControlReconnectHandled(), std::nullopt);
  EXPECT_EQ(s.language(), std::nullopt);
  // Defaults are never written.
  EXPECT_TRUE(prefs->keys().empty());
}

TEST_F(SettingsServiceTest, EveryOperationBeforeInitFailsWithAStateError) {
  EXPECT_FALSE(service.isReady());
  EXPECT_THROW(service.protocolPreference(), StateError);
  EXPECT_THROW(service.autoConnect(), StateError);
  EXPECT_THROW(service.cachedNodes(), StateError);
  // Both the call and the run of the task lie inside the check, so it holds whether the error
  // comes at once or when the task is run.
  EXPECT_THROW(runTask(service.setLastNodeId("n1")), StateError);
  EXPECT_THROW(runTask(service.clearCachedNodes()), StateError);
  // Written out as try and catch because the message is checked too. FAIL returns from the test
  // and throws nothing, so the catch below does not swallow it.
  try {
    service.language();
    FAIL() << "read before init";
  } catch (const StateError& e) {
    EXPECT_EQ(e.text(), "Bad state: Field '_prefs' has not been initialized.");
  }
}

TEST_F(SettingsServiceTest, SettersStoreUnderTheirKeysAndTheValuesOutliveTheRun) {
  auto& s = ready();
  runTask(s.setLastNodeId("node-7"));
  runTask(s.setProtocolPreference("vless"));
  runTask(s.setBypassDomains("example.com\nexample.org"));
  runTask(s.setRunningConfigFingerprint("fp1"));
  // This value needs more than 32 bits, so a narrower integer anywhere on the way to the file and
  // back would show.
  runTask(s.setRunningConfigStartedAtMs(1766000000123));
  runTask(s.setRemoteControlNodesVersion(12));
  runTask(s.setRemoteControlReconnectHandled(1766000000));
  runTask(s.setAutoConnect(false));
  runTask(s.setSmartRouting(false));
  runTask(s.setLanguage("system"));

  // Reading the file through a new store proves that the setters wrote to disk. The raw keys are
  // checked by name because a renamed key would lose the values users already have.
  auto reopened = Preferences::openFile(prefs->file());
  EXPECT_EQ(reopened->getString("setting_last_node_id"), "node-7");
  EXPECT_EQ(reopened->getString("setting_protocol_preference"), "vless");
  EXPECT_EQ(reopened->getString("setting_bypass_domains"), "example.com\nexample.org");
  EXPECT_EQ(reopened->getString("setting_running_config_fingerprint"), "fp1");
  EXPECT_EQ(reopened->getInt("setting_running_config_started_at"), 1766000000123);
  EXPECT_EQ(reopened->getInt("remote_control_nodes_version"), 12);
  EXPECT_EQ(reopened->getInt("remote_control_reconnect_handled"), 1766000000);
  EXPECT_EQ(reopened->getBool("setting_auto_connect"), false);
  EXPECT_EQ(reopened->getBool("setting_smart_routing"), false);
  EXPECT_EQ(reopened->getString("setting_language"), "system");

  // A second service over the reopened store stands for the next start of the app. It has to get
  // the same values through its getters.
  SettingsService again([&] { return reopened; }, protection, launch);
  runTask(again.init());
  EXPECT_EQ(again.lastNodeId(), "node-7");
  EXPECT_EQ(again.protocolPreference(), "vless");
  EXPECT_EQ(again.bypassDomains(), "example.com\nexample.org");
  EXPECT_EQ(again.runningConfigFingerprint(), "fp1");
  EXPECT_EQ(again.runningConfigStartedAtMs(), 1766000000123);
  EXPECT_EQ(again.remoteControlNodesVersion(), 12);
  EXPECT_EQ(again.remoteControlReconnectHandled(), 1766000000);
  EXPECT_FALSE(again.autoConnect());
  EXPECT_FALSE(again.smartRouting());
  EXPECT_EQ(again.language(), "system");
}

TEST_F(SettingsServiceTest, TheCachedNodeListIsStoredSealedAndReadBack) {
  auto& s = ready();
  const std::string nodes = R"([{"id":"n1","password":"node-secret"}])";
  runTask(s.setCachedNodes(nodes));
  const auto stored = *prefs->getString("setting_cached_nodes");
  // The password must not be found in the stored text. Base64 alone would pass this check, so the
  // next line also unseals the value: decode first, then unprotect.
  EXPECT_EQ(stored.find("node-secret"), std::string::npos);
  EXPECT_EQ(protection->unprotect(base64::decode(stored)), nodes);
  EXPECT_EQ(s.cachedNodes(), nodes);
}

TEST_F(SettingsServiceTest, ALegacyListInTheClearIsReadAsItIsAndSealedByTheNextWrite) {
  auto& s = ready();
  const std::string legacy = R"([{"id":"n1"}])";
  // The list goes into the store as plain JSON, past the setter that would seal it.
  prefs->put("setting_cached_nodes", legacy);
  EXPECT_EQ(s.cachedNodes(), legacy);
  runTask(s.setCachedNodes(legacy));
  // This would also hold if the key had vanished, so the read that follows is needed to show that
  // the list is still there in sealed form.
  EXPECT_NE(prefs->getString("setting_cached_nodes"), legacy);
  EXPECT_EQ(s.cachedNodes(), legacy);
}

TEST_F(SettingsServiceTest, AListThatCannotBeUnsealedReadsAsAbsent) {
  auto& s = ready();
  for (const std::string& bad :
       {std::string("not base64 at all"), base64::encode("short"),
        base64::encode(LinuxDataProtection(tmp / "other.key").protect("[1]")), std::string("")}) {
    // The values fail at different steps: the first is no base64, the second decodes to something
    // too short to be sealed data, and the third is properly sealed but with the key of another
    // file.
    prefs->put("setting_cached_nodes", bad);
    EXPECT_EQ(s.cachedNodes(), std::nullopt) << bad;
  }
}

TEST_F(SettingsServiceTest, AValueThatIsNeitherSealedNorAJsonTextReadsAsAbsent) {
  auto& s = ready();
  // Texts that only look like the legacy form, and values that are no text.
  for (const Json& bad : {Json("[not json"), Json("[{\"id\":"), Json("[1]]"), Json(42), Json(true),
                          Json::array({"n1"}), Json::object()}) {
    // put takes any JSON value, so kinds that the setter would not store can be planted. "[1]]"
    // starts as a complete array and fails for the bracket after it, so looking at the first
    // character is not enough to accept a text.
    prefs->put("setting_cached_nodes", bad);
    EXPECT_EQ(s.cachedNodes(), std::nullopt) << bad.dump();
  }
}

TEST_F(SettingsServiceTest, ClearingTouchesOnlyItsOwnKeys) {
  auto& s = ready();
  runTask(s.setLastNodeId("node-7"));
  runTask(s.setCachedNodes("[]"));
  runTask(s.setRunningConfigFingerprint("fp"));
  runTask(s.setRunningConfigStartedAtMs(5));
  runTask(s.setRemoteControlNodesVersion(3));
  runTask(s.setRemoteControlReconnectHandled(4));
  // A key that belongs to another part of the app. Neither clear may touch it.
  prefs->put("edge_last_good", "kept");

  // Clearing the nodes also drops the fingerprint and start time of the running configuration, but
  // leaves the last node and the remote control values alone.
  runTask(s.clearCachedNodes());
  EXPECT_EQ(s.cachedNodes(), std::nullopt);
  EXPECT_EQ(s.runningConfigFingerprint(), std::nullopt);
  EXPECT_EQ(s.runningConfigStartedAtMs(), std::nullopt);
  EXPECT_EQ(s.lastNodeId(), "node-7");
  EXPECT_EQ(s.remoteControlNodesVersion(), 3);
  EXPECT_EQ(prefs->getString("edge_last_good"), "kept");

  runTask(s.clearRemoteControl());
  EXPECT_EQ(s.remoteControlNodesVersion(), std::nullopt);
  EXPECT_EQ(s.remoteControlReconnectHandled(), std::nullopt);
  EXPECT_EQ(s.lastNodeId(), "node-7");
  EXPECT_EQ(prefs->getString("edge_last_good"), "kept");
  // The file is read again to show that the keys are really gone and not just stored as null. The
  // comparison is of lists, so the order of the two keys counts as well.
  EXPECT_EQ(Preferences::openFile(prefs->file())->keys(),
            (std::vector<std::string>{"setting_last_node_id", "edge_last_good"}));
}

TEST_F(SettingsServiceTest, LaunchOnStartupStoresTheValueAndSwitchesTheEntry) {
  auto& s = ready();
  runTask(s.setLaunchOnStartup(true));
  EXPECT_TRUE(s.launchOnStartup());
  // The entry file is what the desktop reads at login, so the stored value and this file have to
  // change together in both directions.
  EXPECT_TRUE(fs::exists(tmp / "autostart" / "Talpex.desktop"));
  runTask(s.setLaunchOnStartup(false));
  EXPECT_FALSE(s.launchOnStartup());
  EXPECT_FALSE(fs::exists(tmp / "autostart" / "Talpex.desktop"));
}

TEST_F(SettingsServiceTest, AFailedRegistrationReachesTheCallerAndThePreviousValueReturns) {
  // This object never gets its setup call, so enabling fails before any entry is written.
  LaunchAtStartup notSetUp(tmp / "autostart");
  SettingsService s([this] { return prefs; }, protection, notSetUp);
  runTask(s.init());
  EXPECT_THROW(runTask(s.setLaunchOnStartup(true)), StateError);
  EXPECT_FALSE(s.launchOnStartup());
  // The earlier value is written back to the file as false. Without that the next start would show
  // the switch on with no entry behind it.
  EXPECT_EQ(Preferences::openFile(prefs->file())->getBool("setting_launch_on_startup"), false);

  // The entry's folder is a file: enabling fails with the system's reason.
  { std::ofstream(tmp / "blocked") << "x"; }
  LaunchAtStartup blocked(tmp / "blocked");
  blocked.setup("Talpex", "/opt/talpex/Talpex");
  SettingsService t([this] { return prefs; }, protection, blocked);
  runTask(t.init());
  // Switching off succeeds even here, as there is no entry to remove. It also makes false the
  // stored value to which the failed call below has to return.
  runTask(t.setLaunchOnStartup(false));
  EXPECT_THROW(runTask(t.setLaunchOnStartup(true)), Error);
  EXPECT_FALSE(t.launchOnStartup());

  // The entry cannot be removed (its path is a folder): the value stays on.
  LaunchAtStartup stuck(tmp / "stuck");
  stuck.setup("Talpex", "/opt/talpex/Talpex");
  SettingsService u([this] { return prefs; }, protection, stuck);
  runTask(u.init());
  // Enabling must succeed first, so that true is the earlier value and the entry exists to be
  // replaced.
  runTask(u.setLaunchOnStartup(true));
  fs::remove(stuck.entryFile());
  // The folder now at the entry's path is not empty, so it cannot be removed like a file and
  // switching off fails. The value has to return to true.
  fs::create_directories(stuck.entryFile() / "inside");
  EXPECT_THROW(runTask(u.setLaunchOnStartup(false)), Error);
  EXPECT_TRUE(u.launchOnStartup());
}

}  // namespace

}  // namespace settings_service_test
