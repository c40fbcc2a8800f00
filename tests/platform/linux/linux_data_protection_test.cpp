// LinuxDataProtection: the sealed format, the key file, tampering and wrong keys.
#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

#include "app/platform/linux/linux_data_protection.h"
#include "testing/temp_dir.h"

namespace linux_data_protection_test {

using namespace talpex;
namespace fs = std::filesystem;

namespace {

// Tests sealing and opening of data under a key kept in a file, each test with key paths in its
// own temporary folder. The key comes into being on the first protect, so tests that need one on
// disk seal something first and then alter the file or the sealed bytes. Damaged data or data from
// another key must give UnreadableProtectedData, while a key file with a wrong mode, kind or size
// must give a different Error. Modes are read with lstat, so a link would show its own mode and
// not its target's.
mode_t modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(LinuxDataProtection, SealsWithAFreshNonceAndOpensAgain) {
  testkit::TempDir tmp;
  LinuxDataProtection protection(tmp / "talpex" / "keys" / "user.key");
  // The zero byte and 0xff show that plain text is treated as raw bytes, neither cut at a zero nor
  // required to be UTF-8.
  const std::string plain = std::string("{\"auth_token\":\"secret\"}") + std::string(1, '\0') + "\xff";
  const auto a = protection.protect(plain);
  const auto b = protection.protect(plain);
  EXPECT_NE(a, b);
  // Version byte, nonce, ciphertext as long as the plain text, then tag: 1 + 12 + 25 + 16 = 54
  // bytes here.
  ASSERT_EQ(a.size(), 1 + 12 + plain.size() + 16);
  EXPECT_EQ(a[0], '\x01');
  EXPECT_EQ(a.find("secret"), std::string::npos);
  EXPECT_EQ(protection.unprotect(a), plain);
  EXPECT_EQ(protection.unprotect(b), plain);
  EXPECT_EQ(protection.unprotect(protection.protect("")), "");
  // Another instance over the same key file opens it too.
  EXPECT_EQ(LinuxDataProtection(protection.keyFile()).unprotect(a), plain);
}

TEST(LinuxDataProtection, MakesAPrivateKeyFileInAPrivateFolderOnFirstUse) {
  testkit::TempDir tmp;
  const auto keyFile = tmp / "talpex" / "keys" / "user.key";
  LinuxDataProtection protection(keyFile);
  // Constructing the object must not touch the disk; the key is made by protect.
  EXPECT_FALSE(fs::exists(keyFile));
  protection.protect("x");
  EXPECT_EQ(fs::file_size(keyFile), 32u);
  EXPECT_EQ(modeOf(keyFile), 0600u);
  EXPECT_EQ(modeOf(keyFile.parent_path()), 0700u);
  // Nothing else is left in the key folder.
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(keyFile.parent_path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

TEST(LinuxDataProtection, AnyChangedByteOrTruncationIsRefused) {
  testkit::TempDir tmp;
  LinuxDataProtection protection(tmp / "keys" / "user.key");
  const auto sealed = protection.protect("remembered password");
  // Version byte, nonce, ciphertext and tag.
  for (const std::size_t at : {std::size_t{0}, std::size_t{5}, std::size_t{20}, sealed.size() - 1}) {
    auto bad = sealed;
    // Flipping the lowest bit changes the byte whatever its value. The sealed text is 48 bytes, so
    // 5 falls in the nonce (1 to 12) and 20 in the ciphertext (13 to 31).
    bad[at] = static_cast<char>(bad[at] ^ 0x01);
    EXPECT_THROW(protection.unprotect(bad), UnreadableProtectedData) << "byte " << at;
  }
  EXPECT_THROW(protection.unprotect(sealed.substr(0, sealed.size() - 1)), UnreadableProtectedData);
  // Sealing an empty text already takes 29 bytes, so 28 cannot hold a whole nonce and tag.
  EXPECT_THROW(protection.unprotect(sealed.substr(0, 28)), UnreadableProtectedData);
  EXPECT_THROW(protection.unprotect(""), UnreadableProtectedData);
}

TEST(LinuxDataProtection, DataSealedUnderAnotherKeyIsRefused) {
  testkit::TempDir tmp;
  LinuxDataProtection mine(tmp / "a" / "user.key");
  LinuxDataProtection other(tmp / "b" / "user.key");
  const auto sealed = mine.protect("token");
  try {
    other.unprotect(sealed);
    FAIL() << "opened with the wrong key";
  } catch (const UnreadableProtectedData& e) {
    EXPECT_EQ(e.text(),
              "Exception: data protection: protected data is damaged or was sealed with another key");
  }
}

TEST(LinuxDataProtection, RefusesAKeyFileOthersCanReadOrThatIsNotAPlainKey) {
  testkit::TempDir tmp;
  const auto keyFile = tmp / "keys" / "user.key";
  LinuxDataProtection protection(keyFile);
  const auto sealed = protection.protect("x");

  ASSERT_EQ(::chmod(keyFile.c_str(), 0640), 0);
  EXPECT_THROW(protection.unprotect(sealed), Error);
  try {
    protection.protect("y");
    FAIL();
  } catch (const UnreadableProtectedData&) {
    FAIL() << "a key problem must not read as damaged data";
  } catch (const Error& e) {
    EXPECT_NE(e.text().find("refusing key file"), std::string::npos) << e.text();
  }
  ASSERT_EQ(::chmod(keyFile.c_str(), 0600), 0);
  // The refusal must leave the key as it was: a newly made key could not open this data.
  EXPECT_EQ(protection.unprotect(sealed), "x");

  // A symbolic link in place of the key, and a key of the wrong size.
  const auto link = tmp / "keys" / "link.key";
  fs::create_symlink(keyFile, link);
  // The target is a valid 0600 key, so the link itself is the reason for the refusal.
  EXPECT_THROW(LinuxDataProtection(link).protect("x"), Error);
  {
    std::ofstream(tmp / "keys" / "short.key") << "short";
  }
  ::chmod((tmp / "keys" / "short.key").c_str(), 0600);
  EXPECT_THROW(LinuxDataProtection(tmp / "keys" / "short.key").protect("x"), Error);
}

}  // namespace

}  // namespace linux_data_protection_test
