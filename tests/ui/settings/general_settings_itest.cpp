// The general settings' controller: the flips with the stored values, smart
// routing's reconnect, a start-at-login registration that fails, and the
// language subtitle.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/core/utils/preferences_facility.h"
#include "app/platform/linux/launch_at_startup.h"
#include "app/platform/linux/linux_data_protection.h"
#include "app/ui/settings/general_settings_controller.h"
#include "testing/scoped_environment.h"
#include "tests/ui/settings/settings_fixture.h"
#include "testing/settings_peers.h"

namespace talpex::settingstest {
namespace {

namespace fs = std::filesystem;

class GeneralSettingsTest : public SettingsFixture {
 protected:
  // The controller works on the fixture's parts, so it is detached and released before the base
  // takes those down. It is still null when a test ends before openGeneral.
  void TearDown() override {
    if (general) general->detach();
    general.reset();
    SettingsFixture::TearDown();
  }
  // Stands for leaving the page and opening it again: the earlier controller is detached, and the
  // new one has to read its values afresh. The returned reference holds until the next call or
  // TearDown.
  GeneralSettingsController& openGeneral(SettingsParts parts) {
    if (general) general->detach();
    general = GeneralSettingsController::create(std::move(parts));
    return *general;
  }
  GeneralSettingsController& openGeneral() { return openGeneral(settingsParts()); }
  const GeneralSettingsSnapshot& shownGeneral() { return general->snapshot().get(); }

  std::shared_ptr<GeneralSettingsController> general;
};

TEST_F(GeneralSettingsTest, EachFlipStoresTheOppositeOfThePositionShown) {
  openQuietly();
  openGeneral();
  EXPECT_FALSE(shownGeneral().launchOnStartup);
  EXPECT_FALSE(shownGeneral().autoConnect);  // switched off by openQuietly
  EXPECT_TRUE(shownGeneral().smartRouting);
  sf.run(GeneralSettingsControllerPeer::setAutoConnect(*general, true));
  sf.run(GeneralSettingsControllerPeer::setSmartRouting(*general, false));
  EXPECT_TRUE(sf.settings().autoConnect());
  EXPECT_FALSE(sf.settings().smartRouting());
  EXPECT_TRUE(shownGeneral().autoConnect);
  EXPECT_FALSE(shownGeneral().smartRouting);
  // The intents flip what the page showed: a stale position flips back.
  general->flipSmartRouting(false);
  // The flip returns nothing to wait on, so its work is settled before the stored value is read.
  // Smart routing was off; passing false as the shown position stores true.
  sf.settle();
  EXPECT_TRUE(sf.settings().smartRouting());
  general->flipAutoConnect(true);
  sf.settle();
  EXPECT_FALSE(sf.settings().autoConnect());
  // A new opening reads what was stored.
  openGeneral();
  EXPECT_FALSE(shownGeneral().autoConnect);
  EXPECT_TRUE(shownGeneral().smartRouting);
  // Auto-connect only stores; neither flip started the tunnel.
  EXPECT_EQ(starts(), 0);
}

TEST_F(GeneralSettingsTest, SmartRoutingReconnectsOnlyAConnectedTunnel) {
  openQuietly();
  openGeneral();
  // openQuietly leaves the tunnel off, so the new value is only stored: neither a start nor a stop
  // may reach the worker.
  sf.run(GeneralSettingsControllerPeer::setSmartRouting(*general, false));
  sf.settle();
  EXPECT_EQ(starts(), 0);
  EXPECT_EQ(stops(), 0);

  sf.run(HomeControllerPeer::onToggleConnection(*home));
  ASSERT_EQ(status(), VpnStatus::connected);
  ASSERT_EQ(starts(), 1);
  sf.run(GeneralSettingsControllerPeer::setSmartRouting(*general, true));
  // Both conditions are needed: the status alone could still be that of the first connection, and
  // the count alone could rise before the second one is up.
  ASSERT_TRUE(sf.waitUntil([&] { return starts() == 2 && status() == VpnStatus::connected; }));
  // Gives a surplus reconnect time to appear; it would show as a third start.
  sf.settle();
  EXPECT_EQ(starts(), 2);
  EXPECT_TRUE(shownGeneral().smartRouting);
}

TEST_F(GeneralSettingsTest, AFailedRegistrationKeepsTheSwitchAndTheStoredValue) {
  testkit::ScopedEnvironment env;
  // The autostart entry is looked for under this folder, so the test can block and inspect it
  // without touching the user's own configuration.
  env.set("XDG_CONFIG_HOME", sf.dir().file("config"));
  openQuietly();
  // The autostart folder is a regular file: the entry cannot be written.
  fs::create_directories(sf.dir() / "config");
  { std::ofstream(sf.dir() / "config" / "autostart") << "x"; }
  LaunchAtStartup launch;
  launch.setup("Talpex", "/opt/talpex/Talpex");
  // A service of its own, built over the launch object above, so that the failing registration is
  // a real one on disk. launch is declared first and therefore outlives it.
  SettingsService settings([] { return preferences_facility::instance(); },
                           std::make_shared<LinuxDataProtection>(sf.dir() / "keys" / "user.key"), launch);
  sf.run(settings.init());
  auto parts = settingsParts();
  // The controller is to use this service in place of the one settingsParts gave.
  parts.settings = &settings;
  openGeneral(parts);
  EXPECT_THROW(sf.run(GeneralSettingsControllerPeer::setLaunch(*general, true)), Error);
  EXPECT_FALSE(shownGeneral().launchOnStartup);
  EXPECT_FALSE(settings.launchOnStartup());
  // A fresh controller shows off as well, so the failed attempt left nothing behind in the store.
  openGeneral(parts);
  EXPECT_FALSE(shownGeneral().launchOnStartup);

  // On, then the entry's path a folder: the unlink fails, even for root.
  fs::remove(sf.dir() / "config" / "autostart");
  sf.run(GeneralSettingsControllerPeer::setLaunch(*general, true));
  ASSERT_TRUE(fs::is_regular_file(launch.entryFile()));
  EXPECT_TRUE(shownGeneral().launchOnStartup);
  fs::remove(launch.entryFile());
  // The inner folder keeps the path non-empty, so even a removal that accepts empty folders, as
  // fs::remove does, fails on it.
  fs::create_directories(launch.entryFile() / "held");
  EXPECT_THROW(sf.run(GeneralSettingsControllerPeer::setLaunch(*general, false)), Error);
  // The mirror of the first half: a failed switching-off leaves both the shown and the stored
  // value on.
  EXPECT_TRUE(shownGeneral().launchOnStartup);
  EXPECT_TRUE(settings.launchOnStartup());
  openGeneral(parts);
  EXPECT_TRUE(shownGeneral().launchOnStartup);
}

TEST_F(GeneralSettingsTest, TheLanguageSubtitle) {
  openQuietly();
  openGeneral();
  EXPECT_EQ(shownGeneral().languageSubtitle, UiText::of("languageSystem"));
  sf.run(sf.container().locale()->setLocale("th"));
  // The open page follows the locale without being opened again. A language's own name is verbatim
  // text, while "system" is a key that gets translated.
  EXPECT_EQ(shownGeneral().languageSubtitle, UiText::verbatim("ภาษาไทย"));
  sf.run(sf.container().locale()->setLocale("system"));
  EXPECT_EQ(shownGeneral().languageSubtitle, UiText::of("languageSystem"));
  // This goes to the stored setting directly and not through the locale, so the page is opened
  // again to read it. A code without a name is shown as the code itself.
  sf.run(sf.settings().setLanguage("xx"));
  openGeneral();
  EXPECT_EQ(shownGeneral().languageSubtitle, UiText::verbatim("xx"));
  // The pages behind the rows.
  general->openSiteFilter();
  general->openLanguage();
  EXPECT_EQ(navigations, (std::vector<Navigation>{pushOf("siteFilter"), pushOf("language")}));
}

}  // namespace
}  // namespace talpex::settingstest
