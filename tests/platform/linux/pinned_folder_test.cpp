/*
 * Tests a folder object that makes, checks, fills and empties a folder without following links
 * planted in it. Each test opens a folder below its own temporary one, changes things through the
 * path behind the object's back, and checks what the next call does. A second folder, "elsewhere",
 * is where the planted links lead; its file and mode must come through unchanged.
 */
#include "app/platform/linux/pinned_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "app/core/runtime/errors.h"
#include "testing/temp_dir.h"

namespace talpex {
namespace pinned_folder_test {
namespace {

namespace fs = std::filesystem;

// Gives a visible text when nothing was thrown, so a missing failure shows up in the comparison.
// Exceptions other than Error pass through and fail the test.
std::string failureOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const Error& e) {
    return e.message();
  }
  return "(no failure)";
}

mode_t modeOf(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// A folder with a file in it that a planted link leads to.
class PinnedFolderTest : public ::testing::Test {
 protected:
  // The modes are set by chmod because those given at creation depend on the umask, and tests
  // compare them later.
  void SetUp() override {
    fs::create_directories(elsewhere);
    ::chmod(elsewhere.c_str(), 0755);
    testkit::writeFile(elsewhere / "keep", "theirs");
    ::chmod((elsewhere / "keep").c_str(), 0644);
  }

  testkit::TempDir dir{"talpex-pinned"};
  // Built from dir, so it must stay declared after it: members are initialised in order of
  // declaration.
  fs::path elsewhere = dir / "elsewhere";
};

TEST_F(PinnedFolderTest, MakesWhatIsMissingAndRefusesLinksInPlaceOfFolders) {
  auto run = PinnedFolder::open(dir / "a" / "run", 0755);
  EXPECT_TRUE(fs::is_directory(dir / "a" / "run"));
  auto worker = run.child("worker", 0711);
  EXPECT_EQ(modeOf(dir / "a" / "run" / "worker"), 0711u);
  EXPECT_EQ(worker.path(), dir / "a" / "run" / "worker");
  ::chmod((dir / "a" / "run" / "worker").c_str(), 0777);
  // Called for its effect on the existing folder; the returned object is not needed.
  run.child("worker", 0711);
  EXPECT_EQ(modeOf(dir / "a" / "run" / "worker"), 0711u);  // a wider mode narrowed

  fs::create_directory_symlink(elsewhere, dir / "link");
  EXPECT_EQ(failureOf([&] { PinnedFolder::open(dir / "link", 0755); }),
            "unsafe folder " + (dir / "link").string() + ": a link in place of a folder");
  fs::create_directory_symlink(elsewhere, dir / "a" / "run" / "linked");
  EXPECT_EQ(failureOf([&] { run.child("linked", 0711); }),
            "unsafe folder " + (dir / "a" / "run" / "linked").string() + ": a link in place of a folder");
  // Had the refused child call followed the link, this folder would now be 0711.
  EXPECT_EQ(modeOf(elsewhere), 0755u);
}

TEST_F(PinnedFolderTest, OwnFolderOnlyWhenNobodyElseMayWrite) {
  auto folder = PinnedFolder::open(dir / "run", 0755);
  ::chmod((dir / "run").c_str(), 0755);
  EXPECT_EQ(failureOf([&] { folder.requireOwn(); }), "(no failure)");
  // Write access for the group (0775) or for others (0757) is enough to refuse, and the sticky bit
  // in 01777 is no excuse.
  for (mode_t wide : {0775u, 0757u, 01777u}) {
    ::chmod((dir / "run").c_str(), wide);
    EXPECT_EQ(failureOf([&] { folder.requireOwn(); }),
              "unsafe folder " + (dir / "run").string() + ": writable by group or others")
        << std::oct << wide;
  }
  // Only root may give a folder away, so the ownership checks from here on are skipped for other
  // users.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to uid 65534";
  ::chmod((dir / "run").c_str(), 0755);
  ASSERT_EQ(::chown((dir / "run").c_str(), 65534, 65534), 0);
  EXPECT_EQ(failureOf([&] { folder.requireOwn(); }), "unsafe folder " + (dir / "run").string() + ": owned by uid 65534");
  fs::create_directories(dir / "run2" / "worker");
  ASSERT_EQ(::chown((dir / "run2" / "worker").c_str(), 65534, 65534), 0);
  ::chmod((dir / "run2" / "worker").c_str(), 0755);
  EXPECT_EQ(failureOf([&] { PinnedFolder::open(dir / "run2", 0755).child("worker", 0711); }),
            "unsafe folder " + (dir / "run2" / "worker").string() + ": owned by uid 65534");
  // The owner is checked before the mode is narrowed; otherwise this would be 0711.
  EXPECT_EQ(modeOf(dir / "run2" / "worker"), 0755u);  // left as it was
}

TEST_F(PinnedFolderTest, FilesReplaceLinksAndClearingNeverFollowsOne) {
  auto folder = PinnedFolder::open(dir / "run", 0755);
  // The link has the very name about to be written, so writing through it would overwrite "keep".
  fs::create_symlink(elsewhere / "keep", dir / "run" / "config");
  folder.write("config", "ours", 0600, ::getuid(), ::getgid());
  EXPECT_EQ(testkit::readFile(elsewhere / "keep"), "theirs");
  EXPECT_FALSE(fs::is_symlink(dir / "run" / "config"));
  EXPECT_EQ(testkit::readFile(dir / "run" / "config"), "ours");
  EXPECT_EQ(modeOf(dir / "run" / "config"), 0600u);
  // This umask would cut 0640 down to 0600 at creation. It holds for the whole process, so it is
  // put back right after the call.
  const mode_t before = ::umask(0077);
  folder.create("log", 0640, ::getuid(), ::getgid());
  ::umask(before);
  EXPECT_EQ(modeOf(dir / "run" / "log"), 0640u);  // exactly the mode, whatever the umask

  fs::create_directory_symlink(elsewhere, dir / "run" / "linked");
  fs::create_directories(dir / "run" / "nested" / "deeper");
  testkit::writeFile(dir / "run" / "nested" / "deeper" / "secret", "x");
  // One link lies at the top and one inside a real sub-folder: clear has to go down into "nested"
  // yet remove both links without entering their targets.
  fs::create_symlink(elsewhere / "keep", dir / "run" / "nested" / "to-keep");
  folder.clear();
  EXPECT_TRUE(fs::is_empty(dir / "run"));
  EXPECT_EQ(testkit::readFile(elsewhere / "keep"), "theirs");
  EXPECT_EQ(modeOf(elsewhere), 0755u);

  // Removing a name that is not there is no failure.
  folder.remove("missing");
  testkit::writeFile(dir / "run" / "config", "x");
  folder.remove("config");
  EXPECT_FALSE(fs::exists(dir / "run" / "config"));
}

}  // namespace
}  // namespace pinned_folder_test
}  // namespace talpex
