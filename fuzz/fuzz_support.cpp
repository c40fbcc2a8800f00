#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <sys/stat.h>

#include "testing/temp_dir.h"

namespace talpex::fuzz {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz: invariant broken: %s\n", what);
  std::abort();
}

const std::filesystem::path& scratch() {
  static const auto dir = std::make_unique<testkit::TempDir>("talpex-fuzz");
  return dir->path();
}

void plant(const std::filesystem::path& path, std::string_view bytes) {
  testkit::writeFile(path, std::string(bytes));
}

std::shared_ptr<const DataProtection> testProtection() {
  static const std::shared_ptr<const DataProtection> protection = [] {
    // Not a secret: it only has to be the same wherever the corpus is replayed.
    const auto keyFile = scratch() / "keys" / "user.key";
    std::filesystem::create_directories(keyFile.parent_path());
    ::chmod(keyFile.parent_path().c_str(), 0700);
    plant(keyFile, "talpex-fuzz-fixed-key-0123456789");
    ::chmod(keyFile.c_str(), 0600);
    return std::make_shared<const LinuxDataProtection>(keyFile);
  }();
  return protection;
}

}  // namespace talpex::fuzz
