// The desktop proxy over GSettings on dconf, as GNOME keeps it: a sync has
// reached the store when it returns, and a write the store did not take is
// an error, not a silent loss.
#include "app/platform/linux/gnome_proxy_settings.h"

#include <gio/gio.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "app/core/runtime/errors.h"
#include "testing/dconf_session.h"
#include "testing/scoped_environment.h"
#include "testing/temp_dir.h"

namespace talpex {
namespace gnome_proxy_settings_itest {
namespace {

using Scheme = ProxySettings::Scheme;

// GIO keeps the backend, the folders and the bus it first saw for the
// life of the process: one case, set up before any GSettings call.
TEST(GnomeProxySettingsOnDconf, ASyncHasLandedForOtherProcessesAndALostWriteIsAnError) {
  testkit::TempDir home{"talpex-dconf-home"};
  std::filesystem::create_directory(home / "run");
  std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  testkit::ScopedEnvironment env;
  env.set("XDG_CONFIG_HOME", (home / "config").string());
  env.set("XDG_RUNTIME_DIR", (home / "run").string());
  testkit::DconfSession session;
  // dconf shares this process's session-bus connection, which GDBus would
  // end the process with when the bus goes, before the test has ended.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  g_dbus_connection_set_exit_on_close(bus, FALSE);

  GnomeProxySettings settings;
  settings.setMode("manual");
  settings.setEndpoint(Scheme::http, ProxySettings::Endpoint{"10.1.2.3", 3128});
  settings.sync();
  EXPECT_EQ(session.read("org.gnome.system.proxy.http", "host"), "'10.1.2.3'");
  EXPECT_EQ(session.read("org.gnome.system.proxy.http", "port"), "3128");
  EXPECT_EQ(session.read("org.gnome.system.proxy", "mode"), "'manual'");

  session.stopService();
  settings.setMode("auto");
  settings.setEndpoint(Scheme::http, std::nullopt);
  try {
    settings.sync();
    ADD_FAILURE() << "a sync the store did not take passed";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "GSettings did not keep the mode: wrote \"auto\", reads \"manual\"");
  }
  // The store, and so the object, still hold what was last taken.
  EXPECT_EQ(settings.endpoint(Scheme::http), (ProxySettings::Endpoint{"10.1.2.3", 3128}));
  g_object_unref(bus);
}

}  // namespace
}  // namespace gnome_proxy_settings_itest
}  // namespace talpex
