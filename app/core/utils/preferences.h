#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/json_read.h"

namespace talpex {

// The per-user key-value preferences store: one JSON object, held in memory
// once opened. Reads are synchronous; a write changes the copy at once and
// completes when the backing file has been rewritten (atomically). Values
// are texts, booleans, 64-bit integers, doubles or lists of texts.
//
// Typed getters return nullopt for an absent key and fail with TypeError
// when the key holds a value of another kind (getInt: RangeError for an
// integer beyond the 64-bit range).
// Writes refuse a key or value that is not valid UTF-8 with FormatError and
// leave the store as it was.
class Preferences {
 public:
  virtual ~Preferences() = default;

  // Opens the store kept in `file`. A missing file is an empty store; a
  // file that cannot be read, or that does not hold a JSON object, fails
  // with Error/FormatError (the failure PrefsGuard handles).
  static std::shared_ptr<Preferences> openFile(const std::filesystem::path& file);
  // An empty store that lives in memory only; its changes are lost at exit.
  static std::shared_ptr<Preferences> inMemory();

  bool containsKey(const std::string& key) const;
  std::vector<std::string> keys() const;
  const Json* getRaw(const std::string& key) const;

  std::optional<std::string> getString(const std::string& key) const;
  std::optional<bool> getBool(const std::string& key) const;
  std::optional<std::int64_t> getInt(const std::string& key) const;
  std::optional<double> getDouble(const std::string& key) const;
  std::optional<std::vector<std::string>> getStringList(const std::string& key) const;

  Task<void> setString(std::string key, std::string value);
  Task<void> setBool(std::string key, bool value);
  Task<void> setInt(std::string key, std::int64_t value);
  Task<void> setDouble(std::string key, double value);
  Task<void> setStringList(std::string key, std::vector<std::string> value);
  Task<void> remove(std::string key);

  // Synchronous forms of the writes, for callers off the engine loop.
  void put(const std::string& key, Json value);
  void erase(const std::string& key);

  // Where the store is kept; empty for the in-memory store.
  virtual std::filesystem::path file() const = 0;

 protected:
  explicit Preferences(Json values) : _values(std::move(values)) {}
  // Writes the whole object to the backing store; throws on failure.
  virtual void persist(const Json& values) = 0;

 private:
  Json _values;
};

}  // namespace talpex
