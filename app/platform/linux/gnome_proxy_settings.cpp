#include "app/platform/linux/gnome_proxy_settings.h"

#include <gio/gio.h>

#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/core/runtime/errors.h"

namespace talpex {
namespace {

GSettingsSchema* lookup(const std::string& id) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  return source ? g_settings_schema_source_lookup(source, id.c_str(), TRUE) : nullptr;
}

// GIO aborts the process on an unknown schema: each one is checked before
// GIO is asked to open it.
GSettingsSchema* require(const std::string& id) {
  GSettingsSchema* schema = lookup(id);
  if (!schema) throw Error(fmt::format("GSettings schema {} is not installed", id));
  return schema;
}

GSettings* open(const std::string& id) {
  GSettingsSchema* schema = require(id);
  GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
  g_settings_schema_unref(schema);
  return settings;
}

void check(gboolean written, const char* key) {
  if (!written) throw Error(fmt::format("GSettings refused the value of {}", key));
}

// What a sync reads back, one entry per setter.
enum class Part { mode, http, https, ignoreHosts };

const char* nameOf(Part part) {
  switch (part) {
    case Part::mode: return "mode";
    case Part::http: return "HTTP proxy";
    case Part::https: return "HTTPS proxy";
    case Part::ignoreHosts: return "bypass list";
  }
  return "";
}

// The value of a part as the settings read it now, in words for an error.
std::string textOf(ProxySettings& settings, Part part) {
  switch (part) {
    case Part::mode: return settings.mode();
    case Part::http:
    case Part::https: {
      const auto e = settings.endpoint(part == Part::http ? ProxySettings::Scheme::http : ProxySettings::Scheme::https);
      return e ? fmt::format("{}:{}", e->host, e->port) : std::string("none");
    }
    case Part::ignoreHosts: return fmt::format("{}", fmt::join(settings.ignoreHosts(), ", "));
  }
  return "";
}

}  // namespace

struct GnomeProxySettings::Handles {
  GSettings* root = nullptr;  // in delay mode: it holds the change
  GSettings* http = nullptr;  // children of root, in the same change
  GSettings* https = nullptr;
  std::set<Part> written;     // since the last sync
  ~Handles() {
    for (GSettings* s : {http, https, root}) {
      if (s) g_object_unref(s);
    }
  }
  GSettings* of(Scheme scheme) const { return scheme == Scheme::http ? http : https; }
};

GnomeProxySettings::GnomeProxySettings() : _h(std::make_unique<Handles>()) {
  // Appended to a named string: g++ 12 misreads the move out of a temporary
  // string in `std::string(...) + "..."` as an overflow (-Warray-bounds).
  _h->root = open(kSchema);
  const std::string schema(kSchema);
  for (const char* child : {".http", ".https"}) g_settings_schema_unref(require(schema + child));
  g_settings_delay(_h->root);
  // Made after the delay, the children share the root's held change.
  _h->http = g_settings_get_child(_h->root, "http");
  _h->https = g_settings_get_child(_h->root, "https");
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
  _h->written.insert(Part::mode);
}

void GnomeProxySettings::setEndpoint(Scheme scheme, const std::optional<Endpoint>& endpoint) {
  GSettings* s = _h->of(scheme);
  _h->written.insert(scheme == Scheme::http ? Part::http : Part::https);
  if (!endpoint) {
    g_settings_reset(s, "host");
    g_settings_reset(s, "port");
    return;
  }
  check(g_settings_set_string(s, "host", endpoint->host.c_str()), "host");
  check(g_settings_set_int(s, "port", endpoint->port), "port");
}

void GnomeProxySettings::setIgnoreHosts(const std::optional<std::vector<std::string>>& hosts) {
  _h->written.insert(Part::ignoreHosts);
  if (!hosts) {
    g_settings_reset(_h->root, "ignore-hosts");
    return;
  }
  std::vector<const gchar*> list;
  for (const auto& h : *hosts) list.push_back(h.c_str());
  list.push_back(nullptr);
  check(g_settings_set_strv(_h->root, "ignore-hosts", list.data()), "ignore-hosts");
}

void GnomeProxySettings::sync() {
  // Before the apply the reads give the held change; after it, the store.
  std::vector<std::pair<Part, std::string>> wrote;
  for (Part part : _h->written) wrote.emplace_back(part, textOf(*this, part));
  _h->written.clear();
  g_settings_apply(_h->root);
  g_settings_sync();
  for (const auto& [part, text] : wrote) {
    const std::string reads = textOf(*this, part);
    if (reads != text) {
      throw Error(fmt::format("GSettings did not keep the {}: wrote \"{}\", reads \"{}\"", nameOf(part), text, reads));
    }
  }
}

}  // namespace talpex
