// The desktop proxy over GSettings (memory backend): what is set waits in
// the object until a sync, which the store takes as one change.
#include "app/platform/linux/gnome_proxy_settings.h"

#include <gio/gio.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace talpex {
namespace gnome_proxy_settings_test {
namespace {

using Scheme = ProxySettings::Scheme;
using Endpoint = ProxySettings::Endpoint;
using Keys = std::set<std::string>;

// Another reader of one settings object: each change the store reports,
// with the keys it changed together.
class Watch {
 public:
  explicit Watch(const char* schema) : _settings(g_settings_new(schema)) {
    g_signal_connect(_settings, "change-event", G_CALLBACK(&Watch::onChange), this);
  }
  ~Watch() { g_object_unref(_settings); }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  std::vector<Keys> changes() const {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return _changes;
  }
  std::string text(const char* key) const {
    gchar* value = g_settings_get_string(_settings, key);
    std::string out = value;
    g_free(value);
    return out;
  }

 private:
  static gboolean onChange(GSettings*, GQuark* keys, gint count, gpointer self) {
    Keys changed;
    for (gint i = 0; i < count; ++i) changed.insert(g_quark_to_string(keys[i]));
    static_cast<Watch*>(self)->_changes.push_back(changed);
    return FALSE;
  }

  GSettings* _settings;
  std::vector<Keys> _changes;
};

class GnomeProxySettingsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ::setenv("GSETTINGS_BACKEND", "memory", 1); }
};

TEST_F(GnomeProxySettingsTest, ASyncIsOneChangeAndNothingReachesTheStoreBeforeIt) {
  GnomeProxySettings before;
  before.setEndpoint(Scheme::https, Endpoint{"10.9.9.9", 8080});
  before.sync();
  Watch root("org.gnome.system.proxy"), http("org.gnome.system.proxy.http"), https("org.gnome.system.proxy.https");

  GnomeProxySettings settings;
  settings.setEndpoint(Scheme::http, Endpoint{"10.1.2.3", 3128});
  settings.setEndpoint(Scheme::https, std::nullopt);
  settings.setIgnoreHosts(std::vector<std::string>{"corp.example"});
  settings.setMode("manual");
  // Held: this object reads its own writes, the store does not have them.
  EXPECT_EQ(settings.mode(), "manual");
  EXPECT_EQ(settings.endpoint(Scheme::https), std::nullopt);
  EXPECT_EQ(root.text("mode"), "none");
  EXPECT_EQ(https.text("host"), "10.9.9.9");
  EXPECT_TRUE(http.changes().empty());

  settings.sync();
  EXPECT_EQ(root.changes(), (std::vector<Keys>{{"ignore-hosts", "mode"}}));
  EXPECT_EQ(http.changes(), (std::vector<Keys>{{"host", "port"}}));
  EXPECT_EQ(https.changes(), (std::vector<Keys>{{"host", "port"}}));
  EXPECT_EQ(root.text("mode"), "manual");
  EXPECT_EQ(http.text("host"), "10.1.2.3");
  EXPECT_EQ(https.text("host"), "");
}

TEST_F(GnomeProxySettingsTest, WritesNotSyncedGoWithTheObject) {
  {
    GnomeProxySettings dropped;
    dropped.setMode("auto");
  }
  EXPECT_EQ(GnomeProxySettings().mode(), "none");
}

}  // namespace
}  // namespace gnome_proxy_settings_test
}  // namespace talpex
