#pragma once

#include <filesystem>

namespace talpex::testkit {

// A fresh folder under the system temp folder, removed with everything in
// it when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return _path; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return _path / rel; }

 private:
  std::filesystem::path _path;
};

}  // namespace talpex::testkit
