/*
 * Checks the guard that keeps a program to one instance per key: the first holds a lock file and
 * listens on a local socket beside it, and a later one sends it a line that activates it. Both
 * instances live in this one process, so the tests pump the Qt loop until an activation has
 * arrived. The rest covers which folders are accepted, where the folder is placed and how the key
 * becomes a file name.
 */
#include "runner/single_instance.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QLocalSocket>

#include <sys/stat.h>
#include <unistd.h>

#include "testing/scoped_environment.h"
#include "testing/temp_dir.h"
#include "testing/ui/ui_app.h"

namespace talpex {
namespace single_instance_uitest {
namespace {

namespace fs = std::filesystem;

class SingleInstanceTest : public ::testing::Test {
 protected:
  SingleInstanceTest() { testkit::UiApp::instance(); }

  SingleInstance::Options options() const {
    return {QString::fromStdString((dir.path() / "talpex").string()), QStringLiteral("s1")};
  }
  // Returns the permission bits of the path itself: lstat() doesn't follow a link, and the mask
  // drops the file type.
  static mode_t modeOf(const fs::path& p) {
    // Zeroed, so a path that can't be read comes out as mode 0 and fails the comparison with 0700.
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
  }
  // Sends `bytes` as a client and closes; whether it connected.
  static bool send(const QString& path, const QByteArray& bytes) {
    QLocalSocket socket;
    socket.connectToServer(path);
    // A local connection is completed by the kernel's backlog before the server accepts it, which
    // is why client and server can share the test's thread.
    if (!socket.waitForConnected(1000)) return false;
    socket.write(bytes);
    socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    return true;
  }

  testkit::TempDir dir{"talpex-instance"};
};

TEST_F(SingleInstanceTest, TheFirstHoldsTheLockAndListensALaterOneActivatesIt) {
  SingleInstance first(options());
  ASSERT_FALSE(first.isSecond());
  EXPECT_TRUE(first.listening());
  EXPECT_EQ(modeOf(dir.path() / "talpex"), 0700u);
  EXPECT_TRUE(first.lockPath().endsWith(QStringLiteral("/Talpex_Instance_Mutex.s1.lock")));
  EXPECT_TRUE(first.socketPath().endsWith(QStringLiteral("/Talpex_Instance_Mutex.s1.sock")));
  int activations = 0;
  first.setOnActivate([&] { ++activations; });

  // Same folder and key while `first` is alive, so the lock is taken. The second doesn't listen;
  // it only sends.
  SingleInstance second(options());
  ASSERT_TRUE(second.isSecond());
  EXPECT_FALSE(second.listening());
  EXPECT_TRUE(second.activateFirst());
  EXPECT_TRUE(testkit::UiApp::waitUntil([&] { return activations == 1; }));
}

TEST_F(SingleInstanceTest, OnlyTheActivateLineActivates) {
  SingleInstance first(options());
  int activations = 0;
  first.setOnActivate([&] { ++activations; });
  // One sample for each way to miss: no line end, another word, the line twice, the wrong case,
  // and 4096 bytes without a line end. Only the doubled line activates, and once, so with the
  // plain line sent below the total is 1 + 1 = 2.
  for (const QByteArray& other : {QByteArray("activate"), QByteArray("hello\n"), QByteArray("activate\nactivate\n"),
                                  QByteArray("ACTIVATE\n"), QByteArray(4096, 'a')}) {
    ASSERT_TRUE(send(first.socketPath(), other));
  }
  ASSERT_TRUE(send(first.socketPath(), "activate\n"));
  // "activate\nactivate\n" counts once: one request per connection.
  EXPECT_TRUE(testkit::UiApp::waitUntil([&] { return activations == 2; }));
  // Pumps once more after the count has reached two, so that a surplus activation still waiting
  // would show.
  QCoreApplication::processEvents();
  EXPECT_EQ(activations, 2);
}

TEST_F(SingleInstanceTest, AClientThatSendsNothingIsDroppedAndOthersStillServed) {
  SingleInstance first(options());
  int activations = 0;
  first.setOnActivate([&] { ++activations; });
  // Connects ahead of the real client and stays open, so the guard can't depend on handling one
  // connection to its end before the next.
  QLocalSocket silent;
  silent.connectToServer(first.socketPath());
  ASSERT_TRUE(silent.waitForConnected(1000));
  ASSERT_TRUE(send(first.socketPath(), "activate\n"));
  EXPECT_TRUE(testkit::UiApp::waitUntil([&] { return activations == 1; }));
  // The test doesn't close this socket, so its disconnection has to come from the other side.
  EXPECT_TRUE(testkit::UiApp::waitUntil([&] { return silent.state() == QLocalSocket::UnconnectedState; }));
}

TEST_F(SingleInstanceTest, WithNobodyListeningTheSecondStillGoes) {
  auto first = std::make_unique<SingleInstance>(options());
  SingleInstance second(options());
  ASSERT_TRUE(second.isSecond());
  // The second made up its mind while the first was alive. Now nobody answers, and activateFirst()
  // has to report that with false.
  first.reset();  // the lock and the socket go
  EXPECT_FALSE(second.activateFirst());
}

TEST_F(SingleInstanceTest, ALockLeftByADeadInstanceIsTakenOverWithItsSocketFile) {
  const fs::path folder = dir.path() / "talpex";
  fs::create_directory(folder);
  // Sets exactly 0700, the mode the guard itself uses, so that only the leftover files are being
  // tested.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  {
    // A pid no process has: what a killed instance leaves.
    std::ofstream lock(folder / "Talpex_Instance_Mutex.s1.lock");
    // The inner scope closes the stream, so the text is written out before the instance reads it.
    lock << "999999999\nuitest_runner\n\n";
  }
  // An ordinary file where the socket belongs. Binding a local socket fails on a path that exists,
  // so listening() is true only if the leftover was removed.
  std::ofstream(folder / "Talpex_Instance_Mutex.s1.sock") << "";
  SingleInstance instance(options());
  EXPECT_FALSE(instance.isSecond());
  EXPECT_TRUE(instance.listening());
}

// A folder that can't be relied on must not keep the program from starting: it runs as first, but
// without a socket.
TEST_F(SingleInstanceTest, AFolderThatIsNotOursStartsAsFirstWithoutTheSocket) {
  const fs::path folder = dir.path() / "talpex";
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const std::vector<Case> cases{
      {"another user's",
       [&] {
         fs::create_directory(folder);
         ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
       }},
      {"a link to ours",
       [&] {
         // The target is the user's own with mode 0700 and would pass by itself, so it is the link
         // that gets refused.
         fs::create_directory(dir.path() / "real");
         fs::permissions(dir.path() / "real", fs::perms::owner_all, fs::perm_options::replace);
         fs::create_directory_symlink(dir.path() / "real", folder);
       }},
      {"a file", [&] { std::ofstream(folder) << "x"; }},
  };
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
  for (const auto& c : cases) {
    // remove_all() on a link removes just the link, so its target is removed separately.
    fs::remove_all(folder);
    fs::remove_all(dir.path() / "real");
    c.make();
    SingleInstance a(options());
    // Made while `a` is alive: had `a` taken a lock in that folder, `b` would be second.
    SingleInstance b(options());
    EXPECT_FALSE(a.isSecond()) << c.name;
    EXPECT_FALSE(b.isSecond()) << c.name;
    EXPECT_FALSE(a.listening()) << c.name;
  }
}

// Unlike a folder of another user, one that is merely too open is put right: 0777 becomes 0700 and
// the socket is used.
TEST_F(SingleInstanceTest, AFolderOfOursWithAWiderModeIsNarrowed) {
  const fs::path folder = dir.path() / "talpex";
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::all, fs::perm_options::replace);
  SingleInstance instance(options());
  EXPECT_TRUE(instance.listening());
  EXPECT_EQ(modeOf(folder), 0700u);
}

// Without a runtime folder the guard lives in the user's own cache folder,
// never in the temporary folder, where another user could make it first.
TEST_F(SingleInstanceTest, TheFolderIsTheRuntimeFoldersElseTheUsersCacheFolder) {
  const std::string cache = (dir.path() / "cache").string();
  struct Case {
    const char* name;
    std::optional<std::string> runtime;
    std::optional<std::string> cache;
    fs::path expected;
  };
  // The runtime folder counts only when it is an absolute path. Unset, empty and "run" all fall
  // through to XDG_CACHE_HOME, and with that unset as well to .cache under HOME.
  const std::vector<Case> cases{
      {"the runtime folder", "/run/user/7", cache, "/run/user/7/talpex"},
      {"no runtime folder", std::nullopt, cache, dir.path() / "cache" / "talpex"},
      {"an empty runtime folder", "", cache, dir.path() / "cache" / "talpex"},
      {"a relative runtime folder", "run", cache, dir.path() / "cache" / "talpex"},
      {"no cache folder either: the home's", std::nullopt, std::nullopt, dir.path() / ".cache" / "talpex"},
  };
  for (const auto& c : cases) {
    testkit::ScopedEnvironment env;
    // HOME points into the temporary folder, so the last row makes its .cache there and not in the
    // home of whoever runs the tests.
    env.set("HOME", dir.path().string());
    c.runtime ? env.set("XDG_RUNTIME_DIR", *c.runtime) : env.unset("XDG_RUNTIME_DIR");
    c.cache ? env.set("XDG_CACHE_HOME", *c.cache) : env.unset("XDG_CACHE_HOME");
    EXPECT_EQ(SingleInstance::productOptions().folder.toStdString(), c.expected.string()) << c.name;
  }
  // The cache folders it needed were made, the user's alone.
  EXPECT_EQ(modeOf(dir.path() / "cache"), 0700u);
  EXPECT_EQ(modeOf(dir.path() / ".cache"), 0700u);
}

TEST(SingleInstanceKey, TheSessionIdElseTheDisplayAsAFileName) {
  struct Case {
    const char* session;
    const char* display;
    const char* key;
  };
  // The session id wins over the display, and "default" is used when both are empty. Other
  // characters than letters, digits, dot, dash and underscore appear as a percent sign and their
  // hex code: ':' is 3a, so ":99" gives "%3a99". With '/' written as %2f, "../x" stays a single
  // file name and can't lead out of the folder.
  const std::vector<Case> cases{
      {"3", ":0", "3"},
      {"", ":99", "%3a99"},
      {"", "wayland-0", "wayland-0"},
      {"", "/run/user/1000/wayland-0", "%2frun%2fuser%2f1000%2fwayland-0"},
      {"c2.x_y", "", "c2.x_y"},
      {"", "", "default"},
      {"../x", "", "..%2fx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(single_instance::keyFrom(QString::fromUtf8(c.session), QString::fromUtf8(c.display)),
              QString::fromUtf8(c.key))
        << c.session << " " << c.display;
  }
}

}  // namespace
}  // namespace single_instance_uitest
}  // namespace talpex
