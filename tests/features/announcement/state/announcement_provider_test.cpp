// The seen set: read at creation, marked optimistically, and left alone when
// nothing new is marked.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <set>

#include "app/core/runtime/errors.h"
#include "app/features/announcement/state/announcement_provider.h"
#include "testing/failing_preferences.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"

namespace announcement_provider_test {

using namespace talpex;
using Ids = AnnouncementSeenNotifier::Ids;

namespace {

// Drives the notifier over file-backed, in-memory and failing preferences, and checks both the
// states it publishes and what reaches the store. Fixture wires service and notifier to one
// io_context and listens before that context first runs, so the loaded set becomes the first
// recorded state. The tests then run markSeen on the same context and compare the recorded states,
// the final set or the thrown error. The file test takes the inode as its sign of a rewrite,
// because a write puts a new file in place.
ino_t inodeOf(const std::filesystem::path& file) {
  struct stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
  return st.st_ino;
}

struct Fixture {
  explicit Fixture(std::shared_ptr<Preferences> p) : prefs(std::move(p)) {}

  std::shared_ptr<AnnouncementSeenNotifier> create() {
    auto n = AnnouncementSeenNotifier::create(service, io.get_executor());
    watch = n->state().listen([this](const auto&, const AnnouncementSeenNotifier::State& next) {
      // A state without data is recorded as {-1}, which keeps it apart from an empty set.
      states.push_back(next.hasData() ? next.value() : Ids{-1});
    });
    io.run();
    // run() leaves the context stopped when it runs out of work; without restart() the later tasks
    // on it would not run.
    io.restart();
    return n;
  }

  asio::io_context io;
  std::shared_ptr<Preferences> prefs;
  // The seen set needs no backend.
  std::shared_ptr<AnnouncementService> service =
      std::make_shared<AnnouncementService>(nullptr, AnnouncementService::Options{[this] { return prefs; }, {}});
  std::vector<Ids> states;
  ListenHandle watch;
};

}  // namespace

TEST(AnnouncementSeenNotifier, MarkingOnlySeenIdsLeavesThePreferencesFileAsItWas) {
  testkit::TempDir tmp;
  const auto file = tmp / "preferences.json";
  Fixture f(Preferences::openFile(file));
  testkit::runTask(f.prefs->setStringList(AnnouncementService::seenKey, {"5", "3", "junk"}));
  const auto notifier = f.create();
  // The texts come back as numbers, and "junk" is dropped without an error.
  EXPECT_EQ(notifier->state().get().value(), (Ids{3, 5}));

  const ino_t before = inodeOf(file);
  testkit::runTask(f.io, notifier->markSeen({5, 3}));
  testkit::runTask(f.io, notifier->markSeen({}));
  EXPECT_EQ(inodeOf(file), before);
  EXPECT_EQ(f.states, (std::vector<Ids>{{3, 5}}));

  // A new id rewrites the file (a new inode), so the check above can fail.
  testkit::runTask(f.io, notifier->markSeen({3, 7}));
  EXPECT_NE(inodeOf(file), before);
  EXPECT_EQ(notifier->state().get().value(), (Ids{3, 5, 7}));
  // The store holds the ids as texts in descending order: {3, 5} joined with {3, 7} is written as
  // 7, 5, 3.
  EXPECT_EQ(Preferences::openFile(file)->getStringList(AnnouncementService::seenKey),
            (std::vector<std::string>{"7", "5", "3"}));
}

TEST(AnnouncementSeenNotifier, TheUnionShowsAtOnceThenTheSetTheServiceKept) {
  Fixture f(Preferences::inMemory());
  std::vector<std::string> stored;
  // Ids 1 to 100 fill the store to the limit, so one more id must push one out.
  for (int id = 1; id <= 100; ++id) stored.push_back(std::to_string(id));
  f.prefs->put(AnnouncementService::seenKey, stored);
  const auto notifier = f.create();

  testkit::runTask(f.io, notifier->markSeen({500}));
  // The three states are the loaded set, the union and the kept set.
  ASSERT_EQ(f.states.size(), 3u);
  EXPECT_EQ(f.states[1].size(), 101u);  // the optimistic union
  EXPECT_EQ(f.states[2].size(), 100u);  // the service keeps the 100 largest
  EXPECT_FALSE(f.states[2].contains(1));
  EXPECT_TRUE(f.states[2].contains(500));
}

TEST(AnnouncementSeenNotifier, AStoreFailureReachesTheCallerAfterTheOptimisticUpdate) {
  Fixture f(std::make_shared<testkit::FailingPreferences>());
  const auto notifier = f.create();
  EXPECT_EQ(notifier->state().get().value(), Ids{});
  EXPECT_THROW(testkit::runTask(f.io, notifier->markSeen({9})), Error);
  // The failed write does not roll the optimistic set back.
  EXPECT_EQ(notifier->state().get().value(), Ids{9});
}

TEST(AnnouncementSeenNotifier, AnUnreadableStoredSetIsTheErrorFormAndMarkingStartsFromNothing) {
  Fixture f(Preferences::inMemory());
  // A number stands where the service expects a list of texts.
  f.prefs->put(AnnouncementService::seenKey, 12);
  const auto notifier = f.create();
  ASSERT_TRUE(notifier->state().get().hasError());
  EXPECT_NE(notifier->state().get().errorText().find("TypeError"), std::string::npos);
  // The service reads the same value again and fails; the optimistic set stays.
  EXPECT_THROW(testkit::runTask(f.io, notifier->markSeen({4})), TypeError);
  EXPECT_EQ(notifier->state().get().value(), Ids{4});
}

}  // namespace announcement_provider_test
