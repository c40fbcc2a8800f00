// The version screen's controller over the real state container and the
// real UpdateService: the backend client against FakeBackend on the virtual
// clock, releases signed with a test key, the installer's bytes from the
// same peer, its start and the exit recorded.
#include "app/ui/update/version_controller.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/state_fixture.h"
#include "testing/update_release_rig.h"

namespace version_controller_test {

using namespace talpex;
using namespace std::chrono_literals;
using Backend = testkit::FakeBackend;
using Release = testkit::UpdateReleaseRig::Release;
using update_view::CheckView;

// The fixture joins one state container, a fake backend and a release rig, so a test says what the
// peer serves, opens the controller and reads its snapshot. Its members are public because the
// case table's callbacks reach them through a VersionControllerTest reference.
class VersionControllerTest : public ::testing::Test {
 public:
  void TearDown() override {
    // A test that ended before open() has no controller to detach.
    if (controller) controller->detach();
    // Downloads and installer starts are single-flight across the process:
    // each ends here (the exit comes 500 ms after the start).
    sf.settle();
    // One second on the virtual clock takes a pending exit past its 500 ms, so it fires here and
    // not in a later test.
    sf.advance(1s);
    sf.settle();
  }

  // Opening starts a check at once, so a test sets up the version answer first. Settling does not
  // wait for a gated answer: the view is then still checking.
  void open() {
    VersionController::Options o;
    o.state = &sf.container();
    o.services = std::make_shared<UpdateServices>(sf.container(), rig.options(&sf.clock()));
    controller = VersionController::create(std::move(o));
    controller->open();
    sf.settle();
  }
  const VersionSnapshot& shown() const { return controller->snapshot().get(); }
  // Counts requests that reached the backend, answered or not, so a check held at a gate is
  // included.
  int checks() { return sf.backend().count("GET", "/version"); }
  // Presses update and waits for the flag to rise before waiting for it to fall; without the first
  // wait, the second could pass before the download had begun. A failed ASSERT leaves this helper,
  // not the calling test.
  void download() {
    controller->update();
    ASSERT_TRUE(sf.waitUntil([&] { return shown().downloading; }));
    ASSERT_TRUE(sf.waitUntil([&] { return !shown().downloading; }));
    sf.settle();
  }

  // The order of these members matters: folder and rig are built from sf, and the controller,
  // declared last, is released first.
  testkit::StateFixture sf;
  std::filesystem::path folder = sf.dir() / "update";
  testkit::UpdateReleaseRig rig{sf.backend(), sf.tls(), folder};
  std::shared_ptr<VersionController> controller;
};

TEST_F(VersionControllerTest, ACheckEndsInItsView) {
  struct Case {
    const char* what;
    std::function<void(VersionControllerTest&)> serve;
    CheckView view;
    std::string version;
  };
  const std::vector<Case> cases = {
      {"up to date", [](auto& t) { t.rig.serveVersion({{"en", Release{"1.4.2"}}}); }, CheckView::upToDate, ""},
      {"a newer release", [](auto& t) { t.rig.serveVersion({{"en", Release{"9.9.9", false, "Faster."}}}); },
       CheckView::available, "9.9.9"},
      {"an envelope error",
       [](auto& t) {
         t.sf.backend().route("GET", "/version", [](const Backend::Request&, const Backend::Params&) {
           return Backend::envelope(500, "down");
         });
       },
       CheckView::failed, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The answer has to be in place before open(), whose check asks for it.
    c.serve(*this);
    open();
    EXPECT_EQ(shown().view, c.view);
    EXPECT_EQ(shown().version, c.version);
    EXPECT_EQ(shown().currentVersion, "1.4.2");
    EXPECT_EQ(shown().errorText.has_value(), c.view == CheckView::failed);
    if (shown().errorText) {
      EXPECT_EQ(shown().errorText->key, "errorCheckFailed");
    }
    // The next row opens another controller over the same container, so this one must have stopped
    // following it.
    controller->detach();
  }
  // Available without a record is a failure the client never hands on, so
  // that row is the routine's (update_view_test).
}

// A held answer fails the check by its 12-s limit (the backend client's own
// 10-s wait for a GET's answer ends it first).
TEST_F(VersionControllerTest, AHeldAnswerFailsByTheTwelveSecondLimit) {
  const auto gate = std::make_shared<Backend::Gate>();
  // A queued answer goes to one request ahead of the routed ones, so the later retry gets what
  // serveVersion sets.
  sf.backend().queue("GET", "/version", Backend::envelope(200, "ok", rig.record(Release{})).after(gate));
  open();
  EXPECT_EQ(shown().view, CheckView::checking);
  sf.advance(12s);
  sf.settle();
  EXPECT_EQ(shown().view, CheckView::failed);
  EXPECT_EQ(shown().errorText, UiText::of("errorCheckFailed"));
  gate->open();
  // retry starts anew: checking, then the release.
  rig.serveVersion({{"en", Release{}}});
  std::vector<CheckView> views;
  // Listening begins before check(), since the checking view has already given way to the release
  // once settle() returns.
  auto watch = controller->snapshot().listen([&](const auto&, const VersionSnapshot& s) { views.push_back(s.view); });
  controller->check();
  sf.settle();
  EXPECT_EQ(views.front(), CheckView::checking);
  EXPECT_EQ(shown().view, CheckView::available);
  EXPECT_FALSE(shown().errorText.has_value());
}

TEST_F(VersionControllerTest, ALanguageChangeDropsTheOldCheckAndShowsTheNewNotes) {
  rig.serveVersion({{"en", Release{"9.9.9", false, "English notes"}}, {"de", Release{"9.9.9", false, "Deutsch"}}});
  const auto gate = std::make_shared<Backend::Gate>();
  // The first check takes this held answer, with the notes "late"; the check after the language
  // change gets the German release from the route.
  sf.backend().queue("GET", "/version", Backend::envelope(200, "ok", rig.record(Release{"9.9.9", false, "late"})).after(gate));
  open();
  ASSERT_EQ(checks(), 1);
  sf.run(sf.container().locale()->setLocale("de"));
  sf.settle();
  ASSERT_EQ(checks(), 2);
  EXPECT_EQ(shown().updateLog, "Deutsch");
  // The English answer arrives last and is dropped.
  gate->open();
  // Settling gives the released answer its chance to overwrite the notes; "late" would show here
  // if it were still accepted.
  sf.settle();
  EXPECT_EQ(shown().updateLog, "Deutsch");
  EXPECT_EQ(shown().view, CheckView::available);
}

TEST_F(VersionControllerTest, ALanguageChangeWhileDownloadingStartsNothing) {
  rig.serveVersion({{"en", Release{}}});
  const auto gate = std::make_shared<Backend::Gate>();
  rig.serveInstaller({rig.installerReply().after(gate)});
  open();
  controller->update();
  // Waiting for the request at the peer makes sure the language changes while the installer is
  // really on its way.
  ASSERT_TRUE(sf.waitUntil([&] { return sf.backend().count("GET", testkit::UpdateReleaseRig::kInstallerPath) == 1; }));
  EXPECT_TRUE(shown().downloading);
  sf.run(sf.container().locale()->setLocale("fr"));
  sf.settle();
  EXPECT_EQ(checks(), 1);
  gate->open();
  // The download outlives the language change and goes on to start the installer.
  ASSERT_TRUE(sf.waitUntil([&] { return rig.spawned.size() == 1; }));
}

TEST_F(VersionControllerTest, ADownloadWithoutASizeKeepsTheBarAtZero) {
  rig.serveVersion({{"en", Release{}}});
  rig.serveInstaller(rig.installerReply().withoutLength());
  open();
  std::vector<double> progress;
  auto watch = controller->snapshot().listen([&](const auto&, const VersionSnapshot& s) {
    if (s.downloading) progress.push_back(s.progress);
  });
  download();
  // Without this check, an empty list would let the loop below pass having compared nothing.
  ASSERT_FALSE(progress.empty());
  for (double p : progress) EXPECT_EQ(p, 0.0);
  EXPECT_EQ(rig.spawned.size(), 1u);
}

TEST_F(VersionControllerTest, AWrongDigestShowsTheFailureAndKeepsTheRelease) {
  Release release;
  // Sixty-four hex digits have the form of a SHA-256 digest but do not match the served bytes.
  release.digest = std::string(64, 'a');
  rig.serveVersion({{"en", release}});
  rig.serveInstaller(rig.installerReply());
  open();
  download();
  EXPECT_EQ(shown().view, CheckView::available);
  EXPECT_EQ(shown().version, "9.9.9");
  ASSERT_TRUE(shown().errorText.has_value());
  EXPECT_EQ(shown().errorText->key, "errorDownloadFailed");
  // The message's first argument carries the cause as a string; the test asks that there is one,
  // not how it is worded.
  const auto error = std::get<std::string>(shown().errorText->args.at(0).second);
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(shown().downloading);
  EXPECT_TRUE(rig.spawned.empty());
  // updateNow is back: a second press downloads again, the line gone.
  std::vector<VersionSnapshot> pressed;
  // Registered after the first failure, so the first entry is the second press's opening state.
  auto watch = controller->snapshot().listen([&](const auto&, const VersionSnapshot& s) {
    if (s.downloading) pressed.push_back(s);
  });
  download();
  ASSERT_FALSE(pressed.empty());
  EXPECT_FALSE(pressed.front().errorText.has_value());
  EXPECT_EQ(pressed.front().progress, 0.0);
  // The release still has the wrong digest, so the second download fails as well.
  EXPECT_TRUE(shown().errorText.has_value());
}

TEST_F(VersionControllerTest, ADetachDuringTheDownloadStartsNoInstaller) {
  rig.serveVersion({{"en", Release{}}});
  const auto gate = std::make_shared<Backend::Gate>();
  rig.serveInstaller({rig.installerReply().after(gate)});
  open();
  controller->update();
  ASSERT_TRUE(sf.waitUntil([&] { return sf.backend().count("GET", testkit::UpdateReleaseRig::kInstallerPath) == 1; }));
  controller->detach();
  gate->open();
  // The download runs to its end despite the detach. With the file in place, an empty spawned list
  // shows that the start was withheld, not that it was yet to come.
  ASSERT_TRUE(sf.waitUntil([&] { return std::filesystem::exists(folder / UpdateService::installerName); }));
  sf.settle();
  sf.advance(1s);
  EXPECT_TRUE(rig.spawned.empty());
  EXPECT_EQ(rig.exits, 0);
}

TEST_F(VersionControllerTest, ASuccessStartsTheVerifiedInstallerThenExitsAndIgnoresPressesMeanwhile) {
  rig.serveVersion({{"en", Release{}}});
  rig.serveInstaller(rig.installerReply());
  open();
  controller->update();
  // Installing is published with downloading already false, so the two states do not overlap.
  ASSERT_TRUE(sf.waitUntil([&] { return shown().installing; }));
  EXPECT_FALSE(shown().downloading);
  ASSERT_TRUE(sf.waitUntil([&] { return rig.spawned.size() == 1; }));
  EXPECT_EQ(rig.spawned[0], (folder / UpdateService::installerName).string());
  // The 500 ms before the exit: still installing, and a press starts nothing.
  controller->update();
  sf.settle();
  EXPECT_FALSE(shown().downloading);
  EXPECT_FALSE(shown().errorText.has_value());
  // The exit hangs on the virtual clock, which stands still until the test advances it.
  EXPECT_EQ(rig.exits, 0);
  sf.advance(500ms);
  EXPECT_EQ(rig.exits, 1);
  // One installer request in all shows that the second press fetched nothing.
  EXPECT_EQ(sf.backend().count("GET", testkit::UpdateReleaseRig::kInstallerPath), 1);
}

}  // namespace version_controller_test
