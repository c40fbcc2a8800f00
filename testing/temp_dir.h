#pragma once

#include <filesystem>
#include <string>

namespace talpex::testkit {

// A fresh folder under the system temp folder ($TMPDIR, else /tmp), removed
// with everything in it when the object goes away.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "talpex-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return _path; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return _path / rel; }
  std::string file(const std::string& name) const { return (_path / name).string(); }

 private:
  std::filesystem::path _path;
};

// The whole file as bytes ("" when it cannot be read), and a plain
// overwrite, for tests that plant or inspect files.
std::string readFile(const std::filesystem::path& p);
void writeFile(const std::filesystem::path& p, const std::string& bytes);

}  // namespace talpex::testkit
