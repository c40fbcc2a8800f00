#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "testing/temp_dir.h"

namespace talpex::fuzz {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz: invariant broken: %s\n", what);
  std::abort();
}

void defaultMaxLen(int* argc, char*** argv, std::size_t bytes) {
  // libFuzzer reads the arguments after this returns and keeps pointers
  // into them, so they live as long as the process.
  static std::string flag;
  static std::vector<char*> args;
  flag = "-max_len=" + std::to_string(bytes);
  args.assign(*argv, *argv + *argc);
  args.insert(args.begin() + 1, flag.data());
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size() - 1);
  *argv = args.data();
}

asio::io_context& loop() {
  static asio::io_context io;
  return io;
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
