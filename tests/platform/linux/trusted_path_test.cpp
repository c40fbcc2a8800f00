/*
 * Tests the checks made on a program file and on a folder of rule data before either is used. Both
 * tables of cases run the same way: lay out a correct install tree, plant one deviation, run the
 * check and compare the exact failure text. openFile covers the core and the folders above it and
 * gives back an open descriptor; checkFolder covers the rule folder, its entries and the folder it
 * lies in. What is merely missing passes, unless others could put something in its place.
 */
#include "app/platform/linux/trusted_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "app/core/runtime/errors.h"
#include "testing/temp_dir.h"

namespace talpex {
namespace trusted_path_test {
namespace {

namespace fs = std::filesystem;

// The expected messages spell this number out as "uid 65534", so the two must change together.
constexpr uid_t kOther = 65534;

// An empty result means the step passed, which is how Case::failure marks success. Only Error is
// caught; other exceptions end the test as failures.
std::string failureOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const Error& e) {
    return e.message();
  }
  return "";
}

// An install folder as a release lays it out: opt/ with the core and the
// rule data in it, everything root's (the test's) and 0755.
class TrustedPathTest : public ::testing::Test {
 protected:
  // Creating rules makes opt on the way. Modes are set explicitly, since a umask such as 0002
  // would leave the folders writable by the group and fail the "as installed" case.
  void SetUp() override {
    fs::create_directories(rules);
    testkit::writeFile(core, "#!/bin/sh\n");
    testkit::writeFile(rules / "geoip.dat", "data");
    for (const auto& p : {opt, rules, core}) fs::permissions(p, fs::perms(0755));
    fs::permissions(rules / "geoip.dat", fs::perms(0644));
  }

  struct Case {
    std::string name;
    std::function<void()> plant;
    std::string failure;  // "" when the check passes
    // Set where a file is given to another user, which only root can do, and where a sticky folder
    // passes because root owns it; under another user the temporary folder would not be root's.
    bool needsRoot = false;
  };

  // Cases that need root are passed over without a message when the test runs as another user. The
  // tree is laid out afresh before each plant, so no case sees the changes of an earlier one and
  // their order does not matter.
  void check(const std::vector<Case>& cases, const std::function<void()>& step) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      if (c.needsRoot && ::geteuid() != 0) continue;
      SetUpAgain();
      c.plant();
      EXPECT_EQ(failureOf(step), c.failure);
    }
  }

  void SetUpAgain() {
    // A case may have left the temporary folder at 01777, which would change the outcome of the
    // next one.
    fs::permissions(dir.path(), fs::perms(0700));
    // Where a case put a link at opt, this removes the link alone; the moved tree is still under
    // "real" and goes with the next line. Left there, it would get in the way of the next rename
    // to that name.
    fs::remove_all(opt);
    fs::remove_all(dir / "real");
    SetUp();
  }

  testkit::TempDir dir{"talpex-trusted"};
  // These paths are built from one another, so the order of declaration from dir down to rules has
  // to stay.
  fs::path opt = dir / "opt";
  fs::path core = opt / "xray";
  fs::path rules = opt / "rules";
};

TEST_F(TrustedPathTest, TheCoreAndTheFoldersAboveIt) {
  // The texts name the exact path that was refused, so a case also proves which part of the path
  // the check stopped at.
  const auto unsafeFile = [&](const std::string& reason) { return "unsafe file " + core.string() + ": " + reason; };
  const auto unsafeOpt = [&](const std::string& reason) { return "unsafe folder " + opt.string() + ": " + reason; };
  const std::string others = "writable by group or others";
  check({
            {"as installed", [] {}, ""},
            {"the core another user's", [&] { ASSERT_EQ(::chown(core.c_str(), kOther, kOther), 0); },
             unsafeFile("owned by uid 65534"), true},
            {"the core writable by its group", [&] { fs::permissions(core, fs::perms(0775)); }, unsafeFile(others)},
            {"the core writable by others", [&] { fs::permissions(core, fs::perms(0757)); }, unsafeFile(others)},
            {"a link in place of the core",
             [&] {
               // The real core keeps its owner and mode, so the link is the only thing wrong.
               fs::rename(core, dir / "real");
               fs::create_symlink(dir / "real", core);
             },
             unsafeFile("a link")},
            {"a folder in place of the core",
             [&] {
               // The new folder has the core's name, so the kind of the last path element is what
               // gets refused.
               fs::remove(core);
               fs::create_directory(core);
             },
             unsafeFile("not a regular file")},
            {"a folder above another user's", [&] { ASSERT_EQ(::chown(opt.c_str(), kOther, kOther), 0); },
             unsafeOpt("owned by uid 65534"), true},
            {"a folder above writable by its group", [&] { fs::permissions(opt, fs::perms(0775)); }, unsafeOpt(others)},
            {"a folder above writable by others", [&] { fs::permissions(opt, fs::perms(0777)); }, unsafeOpt(others)},
            // Nobody else may rename or remove root's core there, as in /tmp;
            // but anyone could add files beside the core in its own folder.
            {"root's sticky folder above the core's own", [&] { fs::permissions(dir.path(), fs::perms(01777)); }, "",
             true},
            {"root's sticky folder as the core's own", [&] { fs::permissions(opt, fs::perms(01777)); },
             unsafeOpt(others)},
            {"another user's sticky folder above",
             [&] {
               // The sticky bit helps only in root's folder: the owner of a sticky folder can
               // still rename or remove what others keep in it.
               ASSERT_EQ(::chown(opt.c_str(), kOther, kOther), 0);
               fs::permissions(opt, fs::perms(01777));
             },
             unsafeOpt("owned by uid 65534"), true},
            {"a link in place of a folder above",
             [&] {
               // The whole tree is intact behind the link, so opening the core by its path would
               // work; the link above it must be noticed all the same.
               fs::rename(opt, dir / "real");
               fs::create_directory_symlink(dir / "real", opt);
             },
             unsafeOpt("a link")},
        },
        [&] { ASSERT_TRUE(trusted_path::openFile(core).valid()); });
}

TEST_F(TrustedPathTest, TheDescriptorIsTheCheckedFileAndAMissingCoreIsNoFailure) {
  const UniqueFd fd = trusted_path::openFile(core);
  ASSERT_TRUE(fd.valid());
  struct stat opened {}, named {};
  ASSERT_EQ(::fstat(fd.get(), &opened), 0);
  ASSERT_EQ(::stat(core.c_str(), &named), 0);
  // The same inode through the descriptor and through the path shows that the caller holds the
  // very file the path names, and can go on using it without looking the path up again.
  EXPECT_EQ(opened.st_ino, named.st_ino);
  // A missing core, or a missing folder on the way to it, gives an invalid descriptor and no
  // exception, so callers must test valid() before using it.
  EXPECT_FALSE(trusted_path::openFile(opt / "missing").valid());
  EXPECT_FALSE(trusted_path::openFile(dir / "missing" / "xray").valid());
  // A relative path is refused outright, before any question of whether the file exists.
  EXPECT_EQ(failureOf([] { trusted_path::openFile("relative/xray"); }), "not an absolute path: relative/xray");
}

// Here the step returns nothing, so a passing case is simply one without an exception. The pipe
// case also needs a check that does not wait: a plain blocking open for reading would hang the
// test, as nobody writes to the pipe.
TEST_F(TrustedPathTest, TheRuleDataFolderAndWhatItHolds) {
  const auto unsafeRules = [&](const std::string& reason) { return "unsafe folder " + rules.string() + ": " + reason; };
  const std::string geoip = "unsafe file " + (rules / "geoip.dat").string() + ": ";
  check({
            {"as installed", [] {}, ""},
            {"missing, in a folder only root may write", [&] { fs::remove_all(rules); }, ""},
            {"missing, in a folder others may write",
             [&] {
               // With rules gone, the verdict rests on opt: at 0755 the case before this one
               // passes, at 0777 it fails and the message names opt, not rules.
               fs::remove_all(rules);
               fs::permissions(opt, fs::perms(0777));
             },
             "unsafe folder " + opt.string() + ": writable by group or others"},
            // Anyone could make the missing folder there.
            {"missing, in root's sticky folder",
             [&] {
               fs::remove_all(rules);
               fs::permissions(opt, fs::perms(01777));
             },
             "unsafe folder " + opt.string() + ": writable by group or others"},
            {"in root's sticky folder", [&] { fs::permissions(opt, fs::perms(01777)); }, "", true},
            // Anyone could add the file the core looks for.
            {"root's sticky folder", [&] { fs::permissions(rules, fs::perms(01777)); },
             unsafeRules("writable by group or others")},
            {"the folder another user's", [&] { ASSERT_EQ(::chown(rules.c_str(), kOther, kOther), 0); },
             unsafeRules("owned by uid 65534"), true},
            {"a link in place of the folder",
             [&] {
               fs::rename(rules, dir / "real");
               fs::create_directory_symlink(dir / "real", rules);
             },
             unsafeRules("a link")},
            {"a file in it another user's", [&] { ASSERT_EQ(::chown((rules / "geoip.dat").c_str(), kOther, kOther), 0); },
             geoip + "owned by uid 65534", true},
            {"a file in it writable by others", [&] { fs::permissions(rules / "geoip.dat", fs::perms(0666)); },
             geoip + "writable by group or others"},
            {"a link in it",
             [&] {
               fs::remove(rules / "geoip.dat");
               // The target "theirs.dat" does not exist, so the refusal has to come from the link
               // itself and not from looking at what it leads to.
               fs::create_symlink(dir / "theirs.dat", rules / "geoip.dat");
             },
             geoip + "a link"},
            // The rule data is flat files as installed: a sub-folder is refused
            // whatever it holds, a file of another user's or a link.
            {"a folder in it holding another user's file",
             [&] {
               fs::create_directory(rules / "sub");
               testkit::writeFile(rules / "sub" / "geosite.dat", "theirs");
               // The sub-folder gets an ordinary mode, so neither its permissions nor the file
               // inside can be the reason given; being a folder is enough.
               fs::permissions(rules / "sub", fs::perms(0755));
               fs::permissions(rules / "sub" / "geosite.dat", fs::perms(0666));
               ASSERT_EQ(::chown((rules / "sub" / "geosite.dat").c_str(), kOther, kOther), 0);
             },
             "unsafe folder " + (rules / "sub").string() + ": a sub-folder", true},
            {"a folder in it holding a link",
             [&] {
               fs::create_directory(rules / "sub");
               fs::permissions(rules / "sub", fs::perms(0755));
               fs::create_symlink("/etc/shadow", rules / "sub" / "geosite.dat");
             },
             "unsafe folder " + (rules / "sub").string() + ": a sub-folder"},
            {"a pipe in it", [&] { ASSERT_EQ(::mkfifo((rules / "geosite.dat").c_str(), 0644), 0); },
             "unsafe file " + (rules / "geosite.dat").string() + ": not a regular file"},
        },
        [&] { trusted_path::checkFolder(rules); });
}

}  // namespace
}  // namespace trusted_path_test
}  // namespace talpex
