/*
 * Turns the JSON of a version answer into plain values. AppVersion::fromJson reads the top-level
 * keys, hands `downloadUrls` to parseUrls and `packages` to readPackages, which builds each entry
 * through UpdatePackage::fromJson. Urls, digest, update log and signature are trimmed, while
 * `version` and `releaseDate` keep their text as sent.
 */
#include "app/features/update/data/app_version.h"

#include <algorithm>

#include "app/core/runtime/utf_text.h"

namespace talpex {

namespace {

std::string trimmedText(const Json& json, std::string_view key) {
  return utf_text::trimAscii(json_read::optString(json, key).value_or(""));
}

std::map<std::string, UpdatePackage> readPackages(const Json* value) {
  std::map<std::string, UpdatePackage> out;
  if (!value || !value->is_object()) return out;
  for (const auto& [key, entry] : value->items()) {
    if (!entry.is_object()) continue;
    auto package = UpdatePackage::fromJson(entry);
    // Keys that differ only in case fall together, and the entry read later replaces the earlier
    // one.
    if (!package.url.empty()) out[utf_text::asciiLower(key)] = std::move(package);
  }
  return out;
}

}  // namespace

UpdatePackage UpdatePackage::fromJson(const Json& json) {
  UpdatePackage package;
  package.url = trimmedText(json, "url");
  app_version::parseUrls(json_read::find(json, "urls"), package.url);
  // The value goes unused; the call matters for the TypeError that a value of another type raises.
  json_read::optString(json, "sha256");
  json_read::optDouble(json, "size");
  return package;
}

AppVersion AppVersion::fromJson(const Json& json) {
  AppVersion v;
  v.version = json_read::optString(json, "version").value_or("1.0.0");
  v.forceUpdate = json_read::optBool(json, "forceUpdate").value_or(false);
  v.downloadUrl = trimmedText(json, "downloadUrl");
  v.updateLog = trimmedText(json, "updateLog");
  v.releaseDate = json_read::optString(json, "releaseDate").value_or("");
  v.sha256 = utf_text::asciiLower(trimmedText(json, "sha256"));
  v.downloadUrls = app_version::parseUrls(json_read::find(json, "downloadUrls"), v.downloadUrl);
  v.size = json_read::optTruncatedInt(json, "size");
  v.packages = readPackages(json_read::find(json, "packages"));
  v.signature = trimmedText(json, "signature");
  return v;
}

namespace app_version {

std::vector<std::string> parseUrls(const Json* value, const std::string& fallback) {
  std::vector<std::string> urls;
  if (value && value->is_array()) {
    for (const auto& item : *value) {
      if (!item.is_string()) continue;
      auto url = utf_text::trimAscii(item.get<std::string>());
      // The search compares trimmed texts and keeps the order of the list: "a", " b", "a " gives
      // "a", "b".
      if (!url.empty() && std::find(urls.begin(), urls.end(), url) == urls.end()) urls.push_back(std::move(url));
    }
  }
  if (urls.empty() && !fallback.empty()) urls.push_back(fallback);
  return urls;
}

}  // namespace app_version
}  // namespace talpex
