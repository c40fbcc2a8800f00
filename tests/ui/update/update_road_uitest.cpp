// The version screen, the sign-in screen's update dialog and the window's
// announcement dialogs on the real road: the program's entry point over a real engine whose backend client
// talks to FakeBackend, the real QML root offscreen, releases signed with a
// test key and the installer's bytes on the same peer; the installer's
// start and the exit are recorded instead of run.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "app/ui/announcements/announcement_dialogs.h"
#include "app/ui/qt/version_screen_model.h"
#include "app/ui/update/update_services.h"
#include "testing/fake_backend.h"
#include "testing/ui/page_ui_fixture.h"
#include "testing/ui/screenshot_writer.h"
#include "testing/update_release_rig.h"

namespace update_road_test {

using namespace talpex;
using namespace std::chrono_literals;
using Backend = testkit::FakeBackend;
using Release = testkit::UpdateReleaseRig::Release;

class UpdateRoadUiTest : public pagetest::PageUiFixture {
 protected:
  void SetUp() override {
    PageUiFixture::SetUp();
    auto options = rig.options(nullptr);
    options.console = [](const std::string&) {};
    UpdateServices::configure(std::move(options));
  }
  void TearDown() override {
    stop();
    UpdateServices::restoreDefaults();
    PageUiFixture::TearDown();
  }

  void start() {
    launch(programOptions());
    ASSERT_TRUE(shows("loginScreen"));
  }
  void pushVersionPage() {
    onLoop(*engine, [this] {
      binding->shell().lock()->navigator().push(RootNavigator::Pages::version);
      return true;
    });
  }
  VersionScreenModel& versionModel() {
    auto* found = scene->item(QStringLiteral("versionScreen")).findChild<VersionScreenModel*>();
    if (found == nullptr) throw std::runtime_error("no VersionScreenModel");
    return *found;
  }
  std::size_t spawned() {
    return onLoop(*engine, [this] { return rig.spawned.size(); });
  }
  void save(const char* state) { testkit::screenshot_writer::save(scene->grab(), "en", state); }

  testkit::UpdateReleaseRig rig{backend, tls, dir / "update"};
};

TEST_F(UpdateRoadUiTest, TheVersionScreenChecksDownloadsAndStartsTheInstaller) {
  // The sign-in screen's own check finds nothing to offer.
  rig.serveVersion({{"en", Release{"1.4.2"}}});
  start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return backend.count("GET", "/version") == 1; }, 10000));
  const auto held = std::make_shared<Backend::Gate>();
  backend.queue("GET", "/version", Backend::envelope(200, "ok", rig.record(Release{"9.9.9", false, "Faster."})).after(held));
  rig.serveInstaller(rig.installerReply().dripBody(1ms));
  pushVersionPage();
  // 1. Checking, then the release with its notes.
  ASSERT_TRUE(shows("versionChecking"));
  held->open();
  ASSERT_TRUE(shows("versionNotes"));
  EXPECT_EQ(scene->item(QStringLiteral("newVersionText")).property("text").toString(), QStringLiteral("V9.9.9"));
  // 2. updateNow: the bar moves.
  scene->click(QStringLiteral("versionUpdateButton"));
  ASSERT_TRUE(shows("versionProgressBar"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return versionModel().progress() > 0.2; }, 20000));
  EXPECT_LT(versionModel().progress(), 1.0);
  // 3. The installer's path is recorded, then the exit.
  ASSERT_TRUE(QTest::qWaitFor([&] { return spawned() == 1; }, 20000));
  EXPECT_EQ(onLoop(*engine, [this] { return rig.spawned[0]; }),
            (dir / "update" / UpdateService::installerName).string());
  ASSERT_TRUE(QTest::qWaitFor([&] { return onLoop(*engine, [this] { return rig.exits; }) == 1; }, 10000));
  // 4. Another look: up to date, with the own version.
  rig.serveVersion({{"en", Release{"1.4.2"}}});
  scene->click(QStringLiteral("backButton"));
  ASSERT_TRUE(shows("loginScreen"));
  pushVersionPage();
  ASSERT_TRUE(shows("versionUpToDate"));
  EXPECT_EQ(scene->item(QStringLiteral("currentVersionText")).property("text").toString(), QStringLiteral("V1.4.2"));
}

TEST_F(UpdateRoadUiTest, TheSignInScreenOffersTheReleaseAndDownloadsIt) {
  rig.serveVersion({{"en", Release{"9.9.9", false, "Faster.", "2026-12-01"}}});
  rig.serveInstaller(rig.installerReply());
  start();
  ASSERT_TRUE(shows("updateCard"));
  EXPECT_TRUE(scene->shows(QStringLiteral("notNowButton")));
  EXPECT_TRUE(scene->item(QStringLiteral("updateReleaseDate")).property("text").toString().contains("2026-12-01"));
  scene->click(QStringLiteral("updateNowButton"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return spawned() == 1; }, 20000));
  EXPECT_TRUE(scene->shows(QStringLiteral("updateStatus")));
}

TEST_F(UpdateRoadUiTest, TheAnnouncementDialogsOpenMarkAndHandOff) {
  rig.serveVersion({{"en", Release{"1.4.2"}}});
  backend.route("POST", "/auth/sso-token", [](const Backend::Request&, const Backend::Params&) {
    return Backend::envelope(200, "ok", Json{{"ssoToken", "sso-7"}});
  });
  start();
  auto item = [](std::int64_t id, std::string type, std::string url) {
    Announcement a;
    a.id = id;
    a.title = "News " + std::to_string(id);
    a.content = "Something worth knowing.";
    a.type = std::move(type);
    a.actionType = "url";
    a.actionUrl = std::move(url);
    return a;
  };
  auto seen = [this] {
    return onLoop(*engine, [this] {
      const auto* ids = engine->state().announcementSeen()->state().get().valueOrNull();
      return ids ? *ids : std::set<std::int64_t>{};
    });
  };
  // Two announcements, one seen already.
  awaitOnLoop(*engine, [this] { return engine->state().announcementSeen()->markSeen({1}); });
  onLoop(*engine, [&] {
    auto dialogs = AnnouncementDialogs::of(*binding->shell().lock());
    spawn::start(engine->executor(), dialogs->showList({item(1, "info", "/a"), item(2, "warning", "promo/spring")}));
    return true;
  });
  // The list opens and both are seen.
  ASSERT_TRUE(shows("announcementList"));
  EXPECT_EQ(seen(), (std::set<std::int64_t>{1, 2}));
  // A row opens its detail in the list's place.
  scene->click(QStringLiteral("announcementRow1"));
  ASSERT_TRUE(shows("announcementDetail"));
  EXPECT_FALSE(scene->shows(QStringLiteral("announcementList")));
  EXPECT_EQ(scene->item(QStringLiteral("announcementTitle")).property("text").toString(), QStringLiteral("News 2"));
  // viewDetails closes it and hands off the site path.
  scene->click(QStringLiteral("announcementPrimary"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !scene->shows(QStringLiteral("announcementDetail")); }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return onLoop(*engine, [this] { return native->urls.urls.size(); }) == 1; }, 10000));
  const std::string opened = onLoop(*engine, [this] { return native->urls.urls[0]; });
  EXPECT_NE(opened.find("/sso?token=sso-7&redirect=promo/spring"), std::string::npos) << opened;
  // A tap on the dim layer closes a detail.
  onLoop(*engine, [&] {
    auto dialogs = AnnouncementDialogs::of(*binding->shell().lock());
    spawn::start(engine->executor(), dialogs->showDetail(item(3, "promotion", "/b")));
    return true;
  });
  ASSERT_TRUE(shows("announcementDetail"));
  QTest::mouseClick(&scene->window(), Qt::LeftButton, Qt::NoModifier, QPoint(48, 48));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !scene->shows(QStringLiteral("announcementDetail")); }, 10000));
  EXPECT_TRUE(seen().contains(3));
}

}  // namespace update_road_test
