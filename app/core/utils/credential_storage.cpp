#include "app/core/utils/credential_storage.h"

#include <map>
#include <mutex>

#include <unistd.h>

#include <fmt/format.h>

#include "app/core/runtime/atomic_file.h"
#include "app/core/runtime/errors.h"
#include "app/core/runtime/json_read.h"
#include "app/platform/platform.h"

namespace talpex {

namespace {

using Map = std::map<std::string, std::string>;

struct Where {
  std::filesystem::path file;
  std::shared_ptr<const DataProtection> protection;
};

struct StoreState {
  std::mutex mutex;
  std::optional<Where> configured;
};

StoreState& storeState() {
  static StoreState s;
  return s;
}

Where where(const StoreState& s) {
  if (s.configured) return *s.configured;
  return Where{CredentialStorage::defaultFile(), platform::userDataProtection()};
}

Map parseMap(const std::string& text) {
  const Json doc = json_read::parse(text, json_read::storeBounds);
  if (!doc.is_object()) throw FormatError("credential store does not hold a JSON object");
  Map map;
  for (const auto& [k, v] : doc.items()) {
    if (!v.is_string()) throw FormatError("credential store entry \"" + k + "\" is not a text");
    map[k] = v.get<std::string>();
  }
  return map;
}

void discard(const Where& w) { (void)::unlink(w.file.c_str()); }

// A store that cannot be unsealed or read, or is past the bound, is deleted
// before its error goes on, so that the next operation starts empty instead
// of failing forever. A failure to read the file or the key leaves
// everything in place.
Map load(const Where& w) {
  const auto sealed = [&] {
    try {
      return atomic_file::read(w.file, atomic_file::storeFileLimit);
    } catch (const FormatError&) {
      discard(w);
      throw;
    }
  }();
  if (!sealed) return {};
  const std::string plain = [&] {
    try {
      return w.protection->unprotect(*sealed);
    } catch (const UnreadableProtectedData&) {
      discard(w);
      throw;
    }
  }();
  try {
    return parseMap(plain);
  } catch (const Error&) {
    discard(w);
    throw;
  }
}

void store(const Where& w, const Map& map) {
  // The next read would refuse the store, and delete it with every entry.
  if (map.size() > json_read::storeBounds.members) {
    throw FormatError(fmt::format("credential store: more than {} entries cannot be stored", json_read::storeBounds.members));
  }
  Json doc = Json::object();
  for (const auto& [k, v] : map) doc[k] = v;
  const std::string sealed = w.protection->protect(doc.dump());
  try {
    atomic_file::write(w.file, sealed, 0600);
  } catch (const Error&) {
    // Another process may have removed the file or its folder meanwhile.
    atomic_file::write(w.file, sealed, 0600);
  }
}

}  // namespace

Task<std::optional<std::string>> CredentialStorage::read(std::string key) {
  auto& s = storeState();
  std::optional<std::string> out;
  {
    std::lock_guard lock(s.mutex);
    const Map map = load(where(s));
    if (auto it = map.find(key); it != map.end()) out = it->second;
  }
  co_return out;
}

Task<void> CredentialStorage::write(std::string key, std::string value) {
  auto& s = storeState();
  {
    std::lock_guard lock(s.mutex);
    const Where w = where(s);
    Map map = load(w);
    map[key] = std::move(value);
    store(w, map);
  }
  co_return;
}

Task<void> CredentialStorage::remove(std::string key) {
  auto& s = storeState();
  {
    std::lock_guard lock(s.mutex);
    const Where w = where(s);
    Map map = load(w);
    map.erase(key);
    store(w, map);
  }
  co_return;
}

std::filesystem::path CredentialStorage::defaultFile() {
  return platform::folders().appSupport() / "credentials.sealed";
}

void CredentialStorage::configure(std::filesystem::path file,
                                  std::shared_ptr<const DataProtection> protection) {
  auto& s = storeState();
  std::lock_guard lock(s.mutex);
  s.configured = Where{std::move(file), std::move(protection)};
}

void CredentialStorage::restoreDefaults() {
  auto& s = storeState();
  std::lock_guard lock(s.mutex);
  s.configured.reset();
}

}  // namespace talpex
