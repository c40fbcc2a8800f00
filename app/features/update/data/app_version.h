#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/core/runtime/json_read.h"

namespace talpex {

// One platform package of the version answer. Only `url` is kept; its
// reader also checks "urls", "sha256" and "size".
struct UpdatePackage {
  std::string url;

  static UpdatePackage fromJson(const Json& json);
  bool operator==(const UpdatePackage&) const = default;
};

// The release the backend offers (the data of GET /version).
struct AppVersion {
  std::string version = "1.0.0";
  bool forceUpdate = false;
  std::string downloadUrl;  // trimmed
  std::string updateLog;    // trimmed
  std::string releaseDate;
  std::string sha256;  // trimmed, lower case
  // The mirrors, first occurrence first; `downloadUrl` when the list is empty.
  std::vector<std::string> downloadUrls;
  std::optional<std::int64_t> size;
  // By lower-cased key; entries without a url are left out.
  std::map<std::string, UpdatePackage> packages;
  // The release signature (base64url), trimmed; "" when absent.
  std::string signature;

  // Absent or null keys take the defaults; a value of another type is a TypeError.
  static AppVersion fromJson(const Json& json);

  // True when there is something the download can fetch: packages are read
  // and checked, but the download never takes its installer from them.
  bool hasDownloadTarget() const { return !downloadUrls.empty(); }
  bool operator==(const AppVersion&) const = default;
};

namespace app_version {

// The texts of a JSON list, trimmed, without empty ones and repeats; the one
// element `fallback` when that leaves nothing and `fallback` is not empty.
// Elements of other types are skipped; a value that is no list counts as empty.
std::vector<std::string> parseUrls(const Json* value, const std::string& fallback);

}  // namespace app_version
}  // namespace talpex
