#include "app/platform/linux/gnome_proxy_settings.h"

#include <gio/gio.h>

#include <fmt/format.h>

#include "app/core/runtime/errors.h"

namespace talpex {
namespace {

GSettingsSchema* lookup(const std::string& id) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  return source ? g_settings_schema_source_lookup(source, id.c_str(), TRUE) : nullptr;
}

// A settings object, checked to exist before GIO is asked to open it (GIO
// aborts the process on an unknown schema).
GSettings* open(const std::string& id) {
  GSettingsSchema* schema = lookup(id);
  if (!schema) throw Error(fmt::format("GSettings schema {} is not installed", id));
  GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
  g_settings_schema_unref(schema);
  return settings;
}

void check(gboolean written, const char* key) {
  if (!written) throw Error(fmt::format("GSettings refused the value of {}", key));
}

}  // namespace

struct GnomeProxySettings::Handles {
  GSettings* root = nullptr;
  GSettings* http = nullptr;
  GSettings* https = nullptr;
  ~Handles() {
    for (GSettings* s : {root, http, https}) {
      if (s) g_object_unref(s);
    }
  }
  GSettings* of(Scheme scheme) const { return scheme == Scheme::http ? http : https; }
};

GnomeProxySettings::GnomeProxySettings() : _h(std::make_unique<Handles>()) {
  _h->root = open(kSchema);
  // Appended to a named string: g++ 12 misreads the move out of a temporary
  // string in `std::string(...) + "..."` as an overflow (-Warray-bounds).
  const std::string schema(kSchema);
  _h->http = open(schema + ".http");
  _h->https = open(schema + ".https");
}

GnomeProxySettings::~GnomeProxySettings() = default;

std::string GnomeProxySettings::mode() {
  gchar* value = g_settings_get_string(_h->root, "mode");
  std::string out = value ? value : "";
  g_free(value);
  return out;
}

std::optional<ProxySettings::Endpoint> GnomeProxySettings::endpoint(Scheme scheme) {
  gchar* host = g_settings_get_string(_h->of(scheme), "host");
  std::string text = host ? host : "";
  g_free(host);
  if (text.empty()) return std::nullopt;
  return Endpoint{text, g_settings_get_int(_h->of(scheme), "port")};
}

std::vector<std::string> GnomeProxySettings::ignoreHosts() {
  gchar** hosts = g_settings_get_strv(_h->root, "ignore-hosts");
  std::vector<std::string> out;
  for (gchar** h = hosts; h && *h; ++h) out.emplace_back(*h);
  g_strfreev(hosts);
  return out;
}

void GnomeProxySettings::setMode(const std::string& mode) {
  check(g_settings_set_string(_h->root, "mode", mode.c_str()), "mode");
}

void GnomeProxySettings::setEndpoint(Scheme scheme, const std::optional<Endpoint>& endpoint) {
  GSettings* s = _h->of(scheme);
  if (!endpoint) {
    g_settings_reset(s, "host");
    g_settings_reset(s, "port");
    return;
  }
  check(g_settings_set_string(s, "host", endpoint->host.c_str()), "host");
  check(g_settings_set_int(s, "port", endpoint->port), "port");
}

void GnomeProxySettings::setIgnoreHosts(const std::optional<std::vector<std::string>>& hosts) {
  if (!hosts) {
    g_settings_reset(_h->root, "ignore-hosts");
    return;
  }
  std::vector<const gchar*> list;
  for (const auto& h : *hosts) list.push_back(h.c_str());
  list.push_back(nullptr);
  check(g_settings_set_strv(_h->root, "ignore-hosts", list.data()), "ignore-hosts");
}

void GnomeProxySettings::sync() { g_settings_sync(); }

}  // namespace talpex
