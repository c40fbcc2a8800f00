// private_folder and atomic_file's parents: what the product makes is 0700
// under the usual umask, what exists is left alone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/core/runtime/atomic_file.h"
#include "app/core/runtime/errors.h"
#include "app/core/runtime/private_folder.h"
#include "testing/temp_dir.h"

namespace private_folder_test {

using namespace talpex;
namespace fs = std::filesystem;

namespace {

unsigned modeOf(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 07777;
  return st.st_mode & 07777;
}

// The usual umask for the test's length, so a folder made with a wider mode shows it.
struct UsualUmask {
  mode_t before = ::umask(022);
  ~UsualUmask() { ::umask(before); }
};

}  // namespace

TEST(PrivateFolder, MakesEveryMissingLevel0700AndLeavesExistingFoldersAsTheyAre) {
  UsualUmask umask;
  testkit::TempDir tmp;
  fs::create_directory(tmp / "shared");
  fs::permissions(tmp / "shared", fs::perms(0755));
  fs::create_directory(tmp / "real");
  fs::create_directory_symlink(tmp / "real", tmp / "linked");

  private_folder::create(tmp / "shared" / "a" / "b");
  EXPECT_EQ(modeOf(tmp / "shared"), 0755u);
  EXPECT_EQ(modeOf(tmp / "shared" / "a"), 0700u);
  EXPECT_EQ(modeOf(tmp / "shared" / "a" / "b"), 0700u);
  private_folder::create(tmp / "shared" / "a" / "b");  // again: nothing to do
  private_folder::create(tmp / "linked" / "c");        // a link to a folder is one
  EXPECT_EQ(modeOf(tmp / "real" / "c"), 0700u);

  // atomic_file makes the parents of its file the same way.
  atomic_file::write(tmp / "d" / "e" / "f.json", "{}");
  EXPECT_EQ(modeOf(tmp / "d"), 0700u);
  EXPECT_EQ(modeOf(tmp / "d" / "e"), 0700u);
  EXPECT_EQ(modeOf(tmp / "d" / "e" / "f.json"), 0600u);
}

TEST(PrivateFolder, AFileInTheWayFailsWithTheSystemsReason) {
  testkit::TempDir tmp;
  testkit::writeFile(tmp / "file", "x");
  for (const auto& folder : {tmp / "file", tmp / "file" / "below"}) {
    try {
      private_folder::create(folder);
      ADD_FAILURE() << folder << " was accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.message().rfind("cannot create folder " + folder.string() + ": Not a directory", 0), 0u)
          << e.message();
    }
  }
  EXPECT_THROW(atomic_file::write(tmp / "file" / "x.json", "{}"), Error);
}

}  // namespace private_folder_test
