// The update dialog's download end to end: the real UpdateService against
// the installer's bytes on FakeBackend (dripped, without a size, reset in
// the middle, with a wrong digest), releases signed with a test key, the
// installer's start and the exit recorded.
#include "app/ui/update/update_dialog_controller.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/state_fixture.h"
#include "testing/update_release_rig.h"

namespace update_dialog_test {

using namespace talpex;
using namespace std::chrono_literals;
using Release = testkit::UpdateReleaseRig::Release;

class UpdateDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    offered = AppVersion::fromJson(rig.record(Release{}));
    dialog = UpdateDialogController::create(
        {sf.io().get_executor(), std::make_shared<UpdateServices>(sf.container(), rig.options(&sf.clock())),
         [this] { return offered; }});
    watch = dialog->snapshot().listen([this](const auto&, const UpdateDialogSnapshot& next) { seen.push_back(next); });
  }
  void TearDown() override {
    dialog->detach();
    // Downloads and installer starts are single-flight across the process:
    // each ends here (the exit comes 500 ms after the start).
    sf.settle();
    sf.advance(1s);
    sf.settle();
  }
  const UpdateDialogSnapshot& shown() const { return dialog->snapshot().get(); }
  static std::string percentOf(const UpdateDialogSnapshot& s) {
    if (!s.statusText || s.statusText->key != "downloadingWithPercent") return {};
    return std::get<std::string>(s.statusText->args.at(0).second);
  }
  // Presses the primary button and waits until the download has ended.
  void press() {
    dialog->update();
    ASSERT_TRUE(sf.waitUntil([&] { return shown().downloading; }));
    ASSERT_TRUE(
        sf.waitUntil([&] { return !shown().downloading || shown().statusText == UiText::of("preparingInstall"); }));
  }

  testkit::StateFixture sf;
  std::filesystem::path folder = sf.dir() / "update";
  testkit::UpdateReleaseRig rig{sf.backend(), sf.tls(), folder};
  std::optional<AppVersion> offered;
  std::shared_ptr<UpdateDialogController> dialog;
  std::vector<UpdateDialogSnapshot> seen;
  ListenHandle watch;
};

TEST_F(UpdateDialogTest, ADrippedBodyRepaintsAtMostOnceAPointThenPreparesTheInstall) {
  rig.serveInstaller(rig.installerReply().dripBody(0ms));
  press();
  int withSize = 0;
  for (const auto& s : seen) withSize += !percentOf(s).empty() && s.progress > 0;
  EXPECT_GT(withSize, 10);
  EXPECT_LE(withSize, 100);
  EXPECT_LE(seen.size(), 103u);  // plus the press's "0" and the preparing line
  EXPECT_EQ(percentOf(seen.front()), "0");
  ASSERT_GE(seen.size(), 2u);
  // The last percentage stays on the bar while the install is prepared.
  const auto& last = seen.back();
  EXPECT_EQ(last.statusText, UiText::of("preparingInstall"));
  EXPECT_TRUE(last.downloading);
  EXPECT_EQ(last.progress, seen[seen.size() - 2].progress);
  ASSERT_TRUE(sf.waitUntil([&] { return rig.spawned.size() == 1; }));
  sf.advance(500ms);
  EXPECT_EQ(rig.exits, 1);
}

TEST_F(UpdateDialogTest, WithoutASizeTheLineStaysAtZero) {
  rig.serveInstaller(rig.installerReply().withoutLength());
  press();
  for (const auto& s : seen) {
    if (s.statusText == UiText::of("preparingInstall")) continue;
    EXPECT_EQ(percentOf(s), "0");
    EXPECT_EQ(s.progress, 0.0);
  }
  EXPECT_EQ(shown().statusText, UiText::of("preparingInstall"));
}

TEST_F(UpdateDialogTest, AFailureShowsTheRetryLineAndASecondPressStartsAtZero) {
  Release wrong;
  wrong.digest = std::string(64, 'b');
  offered = AppVersion::fromJson(rig.record(wrong));
  rig.serveInstaller(rig.installerReply());
  press();
  EXPECT_FALSE(shown().downloading);
  EXPECT_EQ(shown().progress, 0.0);
  EXPECT_EQ(shown().statusText, UiText::of("errorDownloadRetry"));
  EXPECT_TRUE(rig.spawned.empty());
  // The second press: "0" and the failure line gone, whatever the first reached.
  seen.clear();
  offered = AppVersion::fromJson(rig.record(Release{}));
  dialog->update();
  ASSERT_TRUE(sf.waitUntil([&] { return !seen.empty(); }));
  EXPECT_TRUE(seen.front().downloading);
  EXPECT_EQ(percentOf(seen.front()), "0");
  EXPECT_EQ(seen.front().progress, 0.0);
  ASSERT_TRUE(sf.waitUntil([&] { return rig.spawned.size() == 1; }));
}

TEST_F(UpdateDialogTest, ASecondMirrorStartsFromZeroAndTheBarGoesBack) {
  // The first mirror sends half its body and stalls until the 15-s guard
  // gives it up; the second counts from zero.
  Release release;
  release.mirrors = 2;
  offered = AppVersion::fromJson(rig.record(release));
  rig.serveInstaller({rig.installerReply().stallBody(), rig.installerReply().dripBody(0ms)});
  dialog->update();
  ASSERT_TRUE(sf.waitUntil([&] { return shown().progress >= 0.4; }));
  const double halfway = shown().progress;
  sf.advance(UpdateService::stallLimit);
  ASSERT_TRUE(sf.waitUntil([&] { return shown().statusText == UiText::of("preparingInstall"); }));
  bool fell = false;
  double highest = 0;
  for (const auto& s : seen) {
    if (s.progress + 0.01 < highest) fell = true;
    highest = std::max(highest, s.progress);
  }
  EXPECT_LT(halfway, 0.6);
  EXPECT_TRUE(fell);
  EXPECT_GT(highest, 0.9);
}

TEST_F(UpdateDialogTest, ADialogGoneBeforeTheDownloadReturnsStartsNothing) {
  const auto gate = std::make_shared<testkit::FakeBackend::Gate>();
  rig.serveInstaller({rig.installerReply().after(gate)});
  dialog->update();
  ASSERT_TRUE(sf.waitUntil([&] { return sf.backend().count("GET", testkit::UpdateReleaseRig::kInstallerPath) == 1; }));
  dialog->detach();
  const auto before = seen.size();
  gate->open();
  ASSERT_TRUE(sf.waitUntil([&] { return std::filesystem::exists(folder / UpdateService::installerName); }));
  sf.settle();
  sf.advance(1s);
  EXPECT_EQ(seen.size(), before);
  EXPECT_TRUE(rig.spawned.empty());
}

}  // namespace update_dialog_test
