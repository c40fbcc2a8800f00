// CredentialStorage: round trips, the sealed file, damaged stores, serialisation.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>

#include "app/core/runtime/atomic_file.h"
#include "app/core/runtime/spawn.h"
#include "app/core/utils/credential_storage.h"
#include "app/platform/linux/linux_data_protection.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"

namespace credential_storage_test {

using namespace talpex;
using testkit::runTask;
namespace fs = std::filesystem;

namespace {

// CredentialStorage is configured through static calls, so its file and protection are shared by
// the whole process. Each test points it at a directory of its own and puts the defaults back
// afterwards, or the next test would work on this one's store.
class CredentialStorageTest : public ::testing::Test {
 protected:
  void SetUp() override { CredentialStorage::configure(file, protection); }
  void TearDown() override { CredentialStorage::restoreDefaults(); }

  std::optional<std::string> read(const std::string& key) {
    return runTask(CredentialStorage::read(key));
  }
  void write(const std::string& key, const std::string& value) {
    runTask(CredentialStorage::write(key, value));
  }

  // Declared first because the initialisers of file and protection use its path; members are built
  // in declaration order and destroyed in reverse.
  testkit::TempDir tmp;
  fs::path file = tmp / "talpex" / "credentials.sealed";
  std::shared_ptr<LinuxDataProtection> protection =
      std::make_shared<LinuxDataProtection>(tmp / "talpex" / "keys" / "user.key");
};

TEST_F(CredentialStorageTest, KeepsTextsSealedInOnePrivateFile) {
  EXPECT_EQ(read("auth_token"), std::nullopt);
  write("auth_token", "eyJ.token.sig");
  write("saved_password", "pa ss\"wörd");
  EXPECT_EQ(read("auth_token"), "eyJ.token.sig");
  EXPECT_EQ(read("saved_password"), "pa ss\"wörd");

  const auto sealed = testkit::readFile(file);
  EXPECT_EQ(sealed.find("eyJ"), std::string::npos);
  // Unsealing by hand shows the layout: one JSON object with a text for each key. The quote in the
  // password is escaped, the ö stays as plain UTF-8.
  EXPECT_EQ(protection->unprotect(sealed), R"({"auth_token":"eyJ.token.sig","saved_password":"pa ss\"wörd"})");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  runTask(CredentialStorage::remove("auth_token"));
  EXPECT_EQ(read("auth_token"), std::nullopt);
  EXPECT_EQ(read("saved_password"), "pa ss\"wörd");
  runTask(CredentialStorage::remove("not there"));
  EXPECT_EQ(read("saved_password"), "pa ss\"wörd");
}

TEST_F(CredentialStorageTest, ATamperedFileIsDeletedTheCallFailsAndTheNextStartsEmpty) {
  write("auth_token", "t");
  auto sealed = testkit::readFile(file);
  // The XOR flips one bit of the middle byte, so the content is sure to differ from what was
  // sealed while its length stays the same.
  sealed[sealed.size() / 2] = static_cast<char>(sealed[sealed.size() / 2] ^ 0x40);
  testkit::writeFile(file, sealed);

  // The failing read also deletes the file. That is why the same read gives nullopt two lines
  // later instead of throwing again.
  EXPECT_THROW(read("auth_token"), UnreadableProtectedData);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(read("auth_token"), std::nullopt);
  write("auth_token", "fresh");
  EXPECT_EQ(read("auth_token"), "fresh");
}

TEST_F(CredentialStorageTest, AFileSealedUnderAnotherKeyIsDeletedAndTheWriteFails) {
  write("auth_token", "t");
  // The same file is now opened with a different key. A write has to unseal the existing entries
  // before adding its own, so it fails just as a read would.
  CredentialStorage::configure(file, std::make_shared<LinuxDataProtection>(tmp / "other" / "user.key"));
  EXPECT_THROW(write("saved_password", "p"), UnreadableProtectedData);
  EXPECT_FALSE(fs::exists(file));
  write("saved_password", "p");
  EXPECT_EQ(read("saved_password"), "p");
  // The second write began from an empty store, so the entry sealed under the first key is gone.
  EXPECT_EQ(read("auth_token"), std::nullopt);
}

TEST_F(CredentialStorageTest, ContentThatIsNotAnObjectOfTextsIsDeletedWithAFormatError) {
  fs::create_directories(file.parent_path());
  // Each content is sealed correctly, so unsealing succeeds and the parser has to object: a number
  // as value, an array, text that is not JSON, and a string with the byte 0xff, which is not valid
  // UTF-8.
  for (const std::string& content : std::vector<std::string>{
           R"({"auth_token":1})", R"(["auth_token"])", "not json", "{\"a\":\"\xff\"}"}) {
    testkit::writeFile(file, protection->protect(content));
    EXPECT_THROW(read("auth_token"), FormatError) << content;
    EXPECT_FALSE(fs::exists(file)) << content;
  }
}

// A store of a few entries is read at every call; one of many thousands
// would take time quadratic in them.
TEST_F(CredentialStorageTest, AStoreOfTooManyEntriesIsDeletedWithAFormatError) {
  std::string content = "{";
  // The bound is inclusive here: keys 0 to 4096 make 4097 entries, one too many. Only the first
  // entry goes without a leading comma, giving {"0":"v","1":"v" and so on.
  for (int i = 0; i <= 4096; ++i) content += (i ? ",\"" : "\"") + std::to_string(i) + "\":\"v\"";
  fs::create_directories(file.parent_path());
  testkit::writeFile(file, protection->protect(content + "}"));
  EXPECT_THROW(read("0"), FormatError);
  EXPECT_FALSE(fs::exists(file));
  write("auth_token", "t");
  EXPECT_EQ(read("auth_token"), "t");
}

// ... so a write that would make it one is refused and leaves the store readable.
TEST_F(CredentialStorageTest, AWriteOneEntryPastTheBoundIsRefusedAndTheStoreStays) {
  std::string content = "{";
  // Keys 0 to 4095 make exactly 4096 entries, the most a store may hold.
  for (int i = 0; i < 4096; ++i) content += (i ? ",\"" : "\"") + std::to_string(i) + "\":\"v\"";
  fs::create_directories(file.parent_path());
  testkit::writeFile(file, protection->protect(content + "}"));
  EXPECT_THROW(write("auth_token", "t"), FormatError);
  // Replacing an existing key leaves the count at 4096, so it is accepted where a new key was
  // refused.
  write("0", "replaced");
  EXPECT_EQ(read("0"), "replaced");
  EXPECT_EQ(read("4095"), "v");
  EXPECT_EQ(read("auth_token"), std::nullopt);
}

TEST_F(CredentialStorageTest, AFileOverSixteenMiBIsRefusedUnreadDeletedAndTheNextWriteWorks) {
  write("auth_token", "t");
  // The sealed bytes plus a full limit's worth of padding exceed the limit. The padding would
  // spoil the seal too, so getting the size message shows that the size is checked first.
  testkit::writeFile(file, testkit::readFile(file) + std::string(atomic_file::storeFileLimit, 'x'));
  try {
    read("auth_token");
    FAIL() << "read";
  } catch (const FormatError& e) {
    EXPECT_EQ(e.message(), file.string() + " is larger than 16 MiB");
  }
  EXPECT_FALSE(fs::exists(file));
  write("saved_password", "p");
  EXPECT_EQ(read("saved_password"), "p");
  EXPECT_EQ(read("auth_token"), std::nullopt);
}

TEST_F(CredentialStorageTest, AKeyThatCannotBeReadFailsTheCallButKeepsTheStore) {
  write("auth_token", "t");
  // With mode 0644 group and others may read the key file, and the key is then refused. The store
  // itself is intact, so it must survive until the mode is put back.
  ASSERT_EQ(::chmod(protection->keyFile().c_str(), 0644), 0);
  try {
    read("auth_token");
    FAIL();
  } catch (const UnreadableProtectedData&) {
    FAIL() << "a key problem must not read as damaged data";
  } catch (const Error&) {
  }
  EXPECT_TRUE(fs::exists(file));
  ASSERT_EQ(::chmod(protection->keyFile().c_str(), 0600), 0);
  EXPECT_EQ(read("auth_token"), "t");
}

// Every write rewrites the whole store from what it read, so two interleaved writes could drop an
// entry. Ten coroutines and four threads with five writes each must leave all 30 keys.
TEST_F(CredentialStorageTest, OverlappingCallsFromCoroutinesAndThreadsLoseNoWrite) {
  asio::io_context io;
  for (int i = 0; i < 10; ++i) {
    spawn::start(io.get_executor(), CredentialStorage::write("loop" + std::to_string(i), "v"));
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 5; ++i) {
        runTask(CredentialStorage::write("thread" + std::to_string(t) + "-" + std::to_string(i), "v"));
      }
    });
  }
  // The loop runs on this thread while the others are already writing, so both kinds of caller
  // compete for the store.
  io.run();
  for (auto& th : threads) th.join();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(read("loop" + std::to_string(i)), "v");
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(read("thread" + std::to_string(t) + "-" + std::to_string(i)), "v");
    }
  }
}

}  // namespace

}  // namespace credential_storage_test
