// The device list's controller: load, failure and retry, the empty list, a
// delete (removed in place, the subscription reloaded), a refused and a held
// one, and the toasts' timers on the virtual clock.
#include "app/ui/account/device_list_controller.h"

#include <gtest/gtest.h>

#include "tests/ui/account/account_fixture.h"

namespace device_list_controller_test {

using namespace std::chrono_literals;
using talpex::DeviceListController;
using talpex::DeviceListSnapshot;
using talpex::DeviceToast;
using talpex::Json;
using talpex::UiText;
using talpex::accounttest::Backend;
using Phase = DeviceListSnapshot::Phase;

// Builds one record as the list reply carries it. The creation time is fixed, so each row made
// here shows the date 2025-03-07.
Json device(const std::string& hwid, const std::string& model) {
  return Json{{"hwid", hwid}, {"deviceModel", model}, {"platform", "linux"}, {"createdAt", "2025-03-07T10:00:00Z"}};
}

// The backend's behaviour lives in fields that the routes read when a request arrives, not when
// the route is set. A test can therefore change the list or make a call fail at any point, and the
// next request sees the change.
class DeviceListTest : public talpex::accounttest::AccountFixture {
 protected:
  void SetUp() override {
    AccountFixture::SetUp();
    devices = Json::array({device("h-1", "Laptop"), device("h-2", "Desktop"), device("h-3", "Phone")});
    sf.backend().route("GET", "/devices", [this](const Backend::Request&, const Backend::Params&) {
      if (listFails) return Backend::envelope(500, "device service down", nullptr, 500);
      return Backend::envelope(200, "ok", Json{{"devices", devices}});
    });
    sf.backend().route("POST", "/devices/delete", [this](const Backend::Request&, const Backend::Params&) {
      if (deleteRefused) return Backend::error(400, "BAD_REQUEST", "cannot delete");
      auto reply = Backend::envelope(200, "ok", Json{{"success", false}});  // the flag is not read
      // A null gate answers at once. With a gate, the request is already recorded but its answer
      // waits for open(), which lets a test look at the state in between. The gate must be set
      // before the delete reaches the backend.
      if (deleteGate) reply.after(deleteGate);
      return reply;
    });
    // Signing in comes after the routes are set, and settling lets its work finish before a test
    // begins to count requests.
    signIn();
    sf.settle();
  }
  void TearDown() override {
    // The controller holds a pointer to the container, so it is detached before the base fixture
    // tears down. A test that never opened the page has no controller, and one that detached it
    // already makes this a second call.
    if (list) list->detach();
    AccountFixture::TearDown();
  }
  // Returns with the load only started, so a test can still see the loading phase.
  DeviceListController& open() {
    list = DeviceListController::create({.state = &sf.container()});
    list->start();
    return *list;
  }
  // Waits for the load to end in any way: list, empty and error all count. A test that expects one
  // of them has to check the phase itself.
  DeviceListController& openLoaded() {
    open();
    EXPECT_TRUE(sf.waitUntil([&] { return now().phase != Phase::loading; }));
    return *list;
  }
  // Needs open() first, as it goes through the controller. It returns a reference to the current
  // snapshot, so keeping an older one takes a copy.
  const DeviceListSnapshot& now() const { return list->snapshot().get(); }
  std::vector<std::string> hwids() const {
    std::vector<std::string> out;
    for (const auto& row : now().rows) out.push_back(row.hwid);
    return out;
  }
  std::vector<std::string> deletedBodies() {
    std::vector<std::string> out;
    for (const auto& r : sf.backend().requests()) {
      if (r.path == "/devices/delete") out.push_back(r.json().value("hwid", ""));
    }
    return out;
  }

  Json devices;
  bool listFails = false;
  bool deleteRefused = false;
  std::shared_ptr<Backend::Gate> deleteGate;
  std::shared_ptr<DeviceListController> list;
};

TEST_F(DeviceListTest, LoadsTheRowsInTheBackendsOrderWithTheirNamesAndDates) {
  // A record with nothing but its id: without model and platform the name falls back to the
  // unknown text, and without a creation time the date is "--".
  devices.push_back(Json{{"hwid", "h-bare"}});
  open();
  EXPECT_EQ(now().phase, Phase::loading);
  ASSERT_TRUE(sf.waitUntil([&] { return now().phase == Phase::list; }));
  ASSERT_EQ(now().rows.size(), 4u);
  EXPECT_EQ(now().rows[0].name, UiText::verbatim("Laptop"));
  EXPECT_EQ(now().rows[0].date, "2025-03-07");
  EXPECT_EQ(now().rows[3].name, UiText::of("unknownDevice"));
  EXPECT_EQ(now().rows[3].date, "--");
  EXPECT_EQ(hwids(), (std::vector<std::string>{"h-1", "h-2", "h-3", "h-bare"}));
}

TEST_F(DeviceListTest, AFailedLoadShowsTheErrorAndRetryLoadsAgain) {
  listFails = true;
  openLoaded();
  EXPECT_EQ(now().phase, Phase::error);
  EXPECT_EQ(now().error, UiText::of("errorLoadDevices"));

  listFails = false;
  std::vector<Phase> phases;
  // Listening starts after the failed load, so only the phases caused by the retry are collected.
  auto watch = list->snapshot().listen([&](const auto&, const auto& next) { phases.push_back(next.phase); });
  list->retry();
  ASSERT_TRUE(sf.waitUntil([&] { return now().phase == Phase::list; }));
  EXPECT_EQ(phases, (std::vector<Phase>{Phase::loading, Phase::list})) << "retry goes back to the ring";
  EXPECT_FALSE(now().error);
  EXPECT_EQ(requests("GET", "/devices"), 2);
}

TEST_F(DeviceListTest, AnEmptyListIsTheEmptyStateNotAnEmptyList) {
  devices = Json::array();
  openLoaded();
  EXPECT_EQ(now().phase, Phase::empty);
  EXPECT_TRUE(now().rows.empty());
}

TEST_F(DeviceListTest, ADeleteRemovesTheRowInPlaceAndReloadsTheSubscriptionKeepingTheLastOne) {
  // Loads the subscription once beforehand, so that there is a previous value to keep. This is
  // also request 1 of the 2 counted below.
  ASSERT_TRUE(sf.run(sf.container().subscription()->loadSubscription()));
  std::vector<bool> loadingSeen;
  auto watch = sf.container().subscription()->state().listen(
      [&](const auto&, const auto& next) { loadingSeen.push_back(next.isLoading()); });
  openLoaded();

  list->askDelete("h-2");
  EXPECT_EQ(now().confirmName, UiText::verbatim("Desktop"));
  // A cancelled question sends nothing: the bodies checked further down hold "h-2" once, from the
  // second question.
  list->cancelDelete();
  EXPECT_FALSE(now().confirmName);
  list->askDelete("h-2");
  deleteGate = std::make_shared<Backend::Gate>();
  list->confirmDelete();
  EXPECT_FALSE(now().confirmName) << "the confirmation goes first";
  // The request has arrived but its answer is held, so this is the moment when the row, at index
  // 1, is marked as being deleted.
  ASSERT_TRUE(sf.waitUntil([&] { return !deletedBodies().empty(); }));
  EXPECT_TRUE(now().rows[1].deleting);
  EXPECT_FALSE(now().rows[0].deleting);

  deleteGate->open();
  ASSERT_TRUE(sf.waitUntil([&] { return now().toast.has_value(); }));
  EXPECT_EQ(hwids(), (std::vector<std::string>{"h-1", "h-3"}));
  EXPECT_EQ(now().toast, (DeviceToast{UiText::of("deviceDeleted"), DeviceToast::Kind::success}));
  EXPECT_EQ(deletedBodies(), std::vector<std::string>{"h-2"});
  EXPECT_EQ(requests("GET", "/devices"), 1) << "no new list request";
  ASSERT_TRUE(sf.waitUntil([&] { return requests("GET", "/subscription") == 2; }));
  // The count above is reached as soon as the request arrives. Settling lets its answer through,
  // so a loading state published late would be caught too.
  sf.settle();
  EXPECT_EQ(std::count(loadingSeen.begin(), loadingSeen.end(), true), 0) << "the previous value stays on show";
  EXPECT_TRUE(sf.container().subscription()->state().get().value().has_value());
}

TEST_F(DeviceListTest, ARefusedDeleteToastsTheFailureAndKeepsTheRow) {
  deleteRefused = true;
  openLoaded();
  list->askDelete("h-1");
  list->confirmDelete();
  ASSERT_TRUE(sf.waitUntil([&] { return now().toast.has_value(); }));
  EXPECT_EQ(now().toast, (DeviceToast{UiText::of("errorDeleteFailed"), DeviceToast::Kind::error}));
  EXPECT_EQ(hwids(), (std::vector<std::string>{"h-1", "h-2", "h-3"}));
  EXPECT_FALSE(now().rows[0].deleting);
  // Gives a reload that should not happen the time to show up before the count is taken.
  sf.settle();
  EXPECT_EQ(requests("GET", "/subscription"), 0);
}

TEST_F(DeviceListTest, AHeldDeleteWhosePageClosedChangesNothingButStillReloadsTheSubscription) {
  deleteGate = std::make_shared<Backend::Gate>();
  openLoaded();
  list->askDelete("h-3");
  list->confirmDelete();
  ASSERT_TRUE(sf.waitUntil([&] { return !deletedBodies().empty(); }));
  // The page goes while the delete is under way: the backend has the request, the controller has
  // no answer yet.
  list->detach();
  // A copy, not a reference, otherwise the comparison at the end would hold the snapshot against
  // itself.
  const auto before = now();
  deleteGate->open();
  ASSERT_TRUE(sf.waitUntil([&] { return requests("GET", "/subscription") == 1; }));
  sf.settle();
  EXPECT_EQ(now(), before);
  EXPECT_FALSE(now().toast);
}

TEST_F(DeviceListTest, EachToastsTimerClearsWhateverToastShows) {
  openLoaded();
  list->askDelete("h-1");
  list->confirmDelete();
  ASSERT_TRUE(sf.waitUntil([&] { return now().toast.has_value(); }));  // A at 0 s
  // Toast A's timer runs to 2 s. B appears at 1 s, so its own timer runs to 3 s. The steps below
  // stop at 1.999 s, where B still shows, at 2.001 s, where A's timer has cleared it, and at 3.001
  // s, where B's timer finds nothing left to clear.
  sf.advance(1s);
  deleteRefused = true;
  list->askDelete("h-2");
  list->confirmDelete();
  ASSERT_TRUE(sf.waitUntil([&] { return now().toast && now().toast->kind == DeviceToast::Kind::error; }));  // B
  sf.advance(999ms);
  EXPECT_TRUE(now().toast);
  sf.advance(2ms);
  EXPECT_FALSE(now().toast) << "A's timer ends B's toast at 2 s";
  sf.advance(1s);
  EXPECT_FALSE(now().toast);
}

TEST_F(DeviceListTest, NothingArrivesAfterThePageHasGone) {
  openLoaded();
  list->askDelete("h-1");
  // Detaching between the question and its answer: the confirmation and the retry that follow must
  // send nothing, so the list request of the first load stays the only one.
  list->detach();
  list->confirmDelete();
  list->retry();
  sf.settle();
  EXPECT_TRUE(deletedBodies().empty());
  EXPECT_EQ(requests("GET", "/devices"), 1);
}

}  // namespace device_list_controller_test
