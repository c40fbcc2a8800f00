/*
 * Keeps settings as one JSON object in memory and passes the whole object to persist() after each
 * change. Getters read memory only; setters go through put(), which checks key, value and size
 * before touching it, and removal goes through erase(). The two subclasses differ in where
 * persist() sends the data: a file or nowhere. The checks in put() mirror the bounds openFile()
 * parses with, so both sides must change together.
 */
#include "app/core/utils/preferences.h"

#include <fmt/format.h>

#include "app/core/runtime/atomic_file.h"
#include "app/core/runtime/errors.h"
#include "app/core/runtime/utf_text.h"

namespace talpex {

namespace {

class FilePreferences final : public Preferences {
 public:
  FilePreferences(std::filesystem::path file, Json values)
      : Preferences(std::move(values)), _file(std::move(file)) {}
  std::filesystem::path file() const override { return _file; }

 protected:
  // Each change rewrites the complete file, readable and writable by its owner only.
  void persist(const Json& values) override { atomic_file::write(_file, values.dump(), 0600); }

 private:
  std::filesystem::path _file;
};

class MemoryPreferences final : public Preferences {
 public:
  MemoryPreferences() : Preferences(Json::object()) {}
  std::filesystem::path file() const override { return {}; }

 protected:
  // Nothing is written, so the values last only as long as this object.
  void persist(const Json&) override {}
};

// dump() throws on strings that are not valid UTF-8, which makes it a test of everything nested
// inside the value too.
bool serialisable(const Json& value) {
  try {
    (void)value.dump();
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

}  // namespace

std::shared_ptr<Preferences> Preferences::openFile(const std::filesystem::path& file) {
  // A file past the bound is refused like a damaged one: the start-up guard
  // moves it aside and the store starts empty and writable.
  auto text = atomic_file::read(file, atomic_file::storeFileLimit);
  // Stays an empty object when the read yields no text, so a first start needs no existing file.
  Json values = Json::object();
  if (text) {
    // Parse errors go to the caller, and no store object is made from a damaged file.
    values = json_read::parse(*text, json_read::storeBounds);
    if (!values.is_object()) throw FormatError("preferences file does not hold a JSON object");
  }
  // Opening only reads; the file is first written by a later put() or erase().
  return std::make_shared<FilePreferences>(file, std::move(values));
}

std::shared_ptr<Preferences> Preferences::inMemory() { return std::make_shared<MemoryPreferences>(); }

bool Preferences::containsKey(const std::string& key) const { return _values.contains(key); }

std::vector<std::string> Preferences::keys() const {
  std::vector<std::string> out;
  for (const auto& [k, v] : _values.items()) out.push_back(k);
  return out;
}

const Json* Preferences::getRaw(const std::string& key) const { return json_read::find(_values, key); }

std::optional<std::string> Preferences::getString(const std::string& key) const {
  return json_read::optString(_values, key);
}
std::optional<bool> Preferences::getBool(const std::string& key) const {
  return json_read::optBool(_values, key);
}
std::optional<std::int64_t> Preferences::getInt(const std::string& key) const {
  return json_read::optInt(_values, key);
}
std::optional<double> Preferences::getDouble(const std::string& key) const {
  return json_read::optDouble(_values, key);
}
std::optional<std::vector<std::string>> Preferences::getStringList(const std::string& key) const {
  return json_read::optStringList(_values, key);
}

void Preferences::put(const std::string& key, Json value) {
  // A value the file cannot hold is refused before it reaches the copy:
  // once there, it would make every later write of any key fail.
  if (!utf_text::isValidUtf8(key) || !serialisable(value)) {
    throw FormatError("preferences: a key or value that is not valid UTF-8 cannot be stored");
  }
  // So is one that takes the file past what its reader accepts: the next
  // start would set the file aside, with every setting in it.
  if (!_values.contains(key) && _values.size() >= json_read::storeBounds.members) {
    throw FormatError(fmt::format("preferences: the store holds {} keys already", json_read::storeBounds.members));
  }
  // The value sits one level inside the root object, hence one level less: were the file limit 10,
  // a value could use 9.
  json_read::checkBounds(value.dump(), {.depth = json_read::storeBounds.depth - 1,
                                        .members = json_read::storeBounds.members});
  _values[key] = std::move(value);
  persist(_values);
}

void Preferences::erase(const std::string& key) {
  // Removing an absent key changes nothing in memory but still rewrites the file.
  _values.erase(key);
  persist(_values);
}

Task<void> Preferences::setString(std::string key, std::string value) {
  // put() checks, changes and writes without suspending, so other coroutines on this thread cannot
  // run in between. The same holds for the other setters and remove().
  put(key, Json(std::move(value)));
  co_return;
}
Task<void> Preferences::setBool(std::string key, bool value) {
  put(key, Json(value));
  co_return;
}
Task<void> Preferences::setInt(std::string key, std::int64_t value) {
  put(key, Json(value));
  co_return;
}
Task<void> Preferences::setDouble(std::string key, double value) {
  put(key, Json(value));
  co_return;
}
Task<void> Preferences::setStringList(std::string key, std::vector<std::string> value) {
  put(key, Json(std::move(value)));
  co_return;
}
Task<void> Preferences::remove(std::string key) {
  erase(key);
  co_return;
}

}  // namespace talpex
