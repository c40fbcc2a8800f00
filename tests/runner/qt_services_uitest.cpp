// The tray, URL, display and secure-storage services over Qt, offscreen.

#include <gtest/gtest.h>

#include <QAction>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMenu>
#include <QQuickItem>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QUrl>
#include <QVariant>

#include "app/core/runtime/errors.h"
#include "runner/memory_secure_storage.h"
#include "runner/qt_display_info.h"
#include "runner/qt_tray_manager.h"
#include "runner/qt_url_launcher.h"
#include "testing/run_task.h"
#include "testing/ui/ui_scene.h"
#include "tests/runner/qt_services_fixture.h"

namespace talpex::runnertest {
namespace qt_services_uitest {
namespace {

using TrayKind = TrayEvent::Kind;

// Makes a tray on the test's main thread and gathers its events on the engine thread. `_seen` has
// no lock: the listener fills it on the engine loop, and the tests read it there too, through
// onEngine().
class QtTrayManagerTest : public QtServicesFixture {
 protected:
  QtTrayManagerTest() {
    tray = std::make_unique<QtTrayManager>(*gui, EngineGate(loop.get_executor()));
    // The base constructor has already started the engine thread, so onEngine() can wait for an
    // answer here.
    _watch = onEngine(
        [this] { return tray->events().listen([this](const TrayEvent&, const TrayEvent& e) { _seen.push_back(e); }); });
  }
  ~QtTrayManagerTest() override {
    // The listener goes first, on the loop where it was added, and only then the tray it listens
    // to. The loop still runs at this point, because the base destructor that stops it comes after
    // this one.
    onEngine([this] { _watch.reset(); });
    tray.reset();
  }
  // Waits until at least `count` events have arrived, then returns a copy of them all. A timeout
  // isn't reported here: the shorter list comes back and the caller's own comparison fails.
  std::vector<TrayEvent> seenOnce(std::size_t count) {
    testkit::UiApp::waitUntil([&] { return onEngine([this] { return _seen.size(); }) >= count; });
    return onEngine([this] { return _seen; });
  }

  std::unique_ptr<QtTrayManager> tray;

 private:
  ListenHandle _watch;
  std::vector<TrayEvent> _seen;
};

TEST_F(QtTrayManagerTest, TheTwoAssetKeysHaveTheirPicturesAndNoOtherKeyDoes) {
  for (const char* key : {TrayManager::kIconConnected, TrayManager::kIconDisconnected}) {
    const QString picture = qt_tray_manager::pictureOf(key);
    // A QIcon made from a path with no image behind it yields a null pixmap, so this proves that
    // the picture can be loaded, not just that the key has a path.
    EXPECT_FALSE(QIcon(picture).pixmap(22, 22).isNull()) << key;
  }
  EXPECT_NE(qt_tray_manager::pictureOf(TrayManager::kIconConnected),
            qt_tray_manager::pictureOf(TrayManager::kIconDisconnected));
  // The error is raised inside the task; await() carries it over and rethrows it on the test's
  // thread.
  EXPECT_THROW(await(tray->setIcon("assets/icons/other.ico")), Error);
  await(tray->setIcon(TrayManager::kIconDisconnected));
  await(tray->setToolTip("Talpex"));
  EXPECT_EQ(tray->qtIcon().toolTip(), QStringLiteral("Talpex"));
  EXPECT_FALSE(tray->qtIcon().icon().isNull());
}

// Setting the same items twice must give two disjoint sets of ids, so that an id belongs to one
// menu only. The separator gets an id as well, which keeps the ids in step with the items: three
// items, three ids.
TEST_F(QtTrayManagerTest, MenuItemsGetFreshIdsAndAClickNamesItsItem) {
  const std::vector<TrayMenuItem> items{{.key = "show_window", .label = "Show Window"},
                                        {.kind = TrayMenuItem::Kind::separator},
                                        {.key = "exit_app", .label = "Exit", .enabled = false}};
  const auto first = await(tray->setContextMenu(items));
  const auto second = await(tray->setContextMenu(items));
  ASSERT_EQ(first.size(), 3u);
  ASSERT_EQ(second.size(), 3u);
  for (auto id : first) EXPECT_EQ(std::count(second.begin(), second.end(), id), 0) << id;

  QMenu* menu = tray->qtIcon().contextMenu();
  ASSERT_NE(menu, nullptr);
  const auto actions = menu->actions();
  ASSERT_EQ(actions.size(), 3);
  EXPECT_EQ(actions[0]->text(), QStringLiteral("Show Window"));
  EXPECT_TRUE(actions[1]->isSeparator());
  EXPECT_FALSE(actions[2]->isEnabled());
  // The menu on the icon is now the second one, so the click has to carry second[0]; first[0]
  // would point to the menu that was replaced.
  actions[0]->trigger();
  const auto events = seenOnce(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], (TrayEvent{TrayKind::menuItemClick, second[0]}));
}

// Qt reports a finished activation, while the tray's events are separate presses and releases.
// Trigger and DoubleClick each become mouseDown and mouseUp, Context becomes the right-hand pair
// and MiddleClick gives nothing: 2 + 2 + 0 + 2 = 6 events.
TEST_F(QtTrayManagerTest, ActivationsArePressAndReleasePairs) {
  emit tray->qtIcon().activated(QSystemTrayIcon::Trigger);
  emit tray->qtIcon().activated(QSystemTrayIcon::Context);
  emit tray->qtIcon().activated(QSystemTrayIcon::MiddleClick);  // not one of ours
  emit tray->qtIcon().activated(QSystemTrayIcon::DoubleClick);
  const auto events = seenOnce(6);
  const std::vector<TrayEvent> expected{{TrayKind::mouseDown},    {TrayKind::mouseUp},   {TrayKind::rightMouseDown},
                                        {TrayKind::rightMouseUp}, {TrayKind::mouseDown}, {TrayKind::mouseUp}};
  // The whole sequence is compared, so an event from the middle click would show up in fifth
  // place.
  EXPECT_EQ(events, expected);
}

TEST_F(QtTrayManagerTest, DestroyRemovesTheIconAndItsMenu) {
  await(tray->setIcon(TrayManager::kIconConnected));
  await(tray->setContextMenu({{.key = "exit_app", .label = "Exit"}}));
  // The menu is popped up before destroy(), so the removal also has to cope with a menu that has
  // been opened.
  await(tray->popUpContextMenu());
  await(tray->destroy());
  EXPECT_FALSE(tray->qtIcon().isVisible());
  EXPECT_EQ(tray->qtIcon().contextMenu(), nullptr);
  EXPECT_NO_THROW(await(tray->popUpContextMenu()));  // no menu: nothing to open
}

// Records what reaches the desktop, in place of a browser.
class UrlRecorder : public QObject {
  Q_OBJECT

 public:
  QStringList urls;

 public slots:
  // Qt calls this by the name given to setUrlHandler(), so it must stay a slot that takes one
  // QUrl.
  void record(const QUrl& url) { urls << url.toString(); }
};

class QtUrlLauncherTest : public QtServicesFixture {
 protected:
  QtUrlLauncherTest() {
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "record");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &recorder, "record");
    // Files are caught as well: a file address let through by mistake would be recorded instead of
    // being opened on the desktop.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "record");
  }
  // URL handlers belong to the whole process. They are unset here, before the recorder member is
  // destroyed, so that no later test calls into a dead object.
  ~QtUrlLauncherTest() override {
    for (const char* scheme : {"https", "http", "file"}) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
  }
  UrlRecorder recorder;
  QtUrlLauncher launcher{*gui};
};

TEST_F(QtUrlLauncherTest, WebAddressesReachTheDesktopAndNothingElseDoes) {
  struct Case {
    std::string url;
    bool opened;
  };
  const std::vector<Case> cases{
      {"https://www.talpex.example/pricing", true},
      {"https://www.talpex.example/sso?token=a.b-c&redirect=/pricing", true},
      {"http://www.talpex.example/", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"www.talpex.example/pricing", false},
      {"https://", false},
      {"", false},
  };
  QStringList expected;
  for (const auto& c : cases) {
    EXPECT_EQ(await(launcher.launch(c.url)), c.opened) << c.url;
    // The expected text takes the same way through QUrl::toString() as the recorded one, so any
    // rewriting by QUrl affects both sides alike.
    if (c.opened) expected << QUrl(QString::fromStdString(c.url)).toString();
  }
  // Comparing the whole list also catches an address that was refused by launch() but still
  // reached the desktop.
  EXPECT_EQ(recorder.urls, expected);
}

TEST_F(QtUrlLauncherTest, AnAddressOpenedFromTheScreensReachesNoOpener) {
  // The launcher is the one way out: the same web address that it opens
  // goes nowhere from QML, and neither does a file.
  testkit::UiScene scene;
  scene.load(QStringLiteral("import QtQuick\nItem { function open(address) { return Qt.openUrlExternally(address) } }\n"));
  for (const char* address : {"https://www.talpex.example/pricing", "http://127.0.0.1:9/", "file:///etc/passwd"}) {
    QVariant opened;
    // A QML function without type annotations takes and returns QVariant, hence the wrapped
    // argument and result.
    QMetaObject::invokeMethod(&scene.root(), "open", Q_RETURN_ARG(QVariant, opened),
                              Q_ARG(QVariant, QString::fromLatin1(address)));
    EXPECT_FALSE(opened.toBool()) << address;
  }
  // The fixture's recorder stands in for the three schemes tried above, so an empty list means
  // that none of the calls got as far as QDesktopServices.
  EXPECT_EQ(recorder.urls, QStringList());
  // The counter-check: the handlers do work, so the empty list above isn't due to a recorder that
  // was never reached.
  EXPECT_TRUE(await(launcher.launch("https://www.talpex.example/pricing")));
  EXPECT_EQ(recorder.urls, QStringList{QStringLiteral("https://www.talpex.example/pricing")});
}

class QtDisplayInfoTest : public QtServicesFixture {
 protected:
  QtDisplayInfo displays{*gui};
};

TEST_F(QtDisplayInfoTest, ThePrimaryScreenComesFirstWithItsGeometryAndScale) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const Display primary = await(displays.primaryDisplay());
  EXPECT_EQ(primary.id, screen->name().toStdString());
  EXPECT_EQ(QRect(primary.x, primary.y, primary.width, primary.height), screen->geometry());
  EXPECT_EQ(QRect(primary.visibleX, primary.visibleY, primary.visibleWidth, primary.visibleHeight),
            screen->availableGeometry());
  EXPECT_DOUBLE_EQ(primary.scaleFactor, screen->devicePixelRatio());
  const auto all = await(displays.allDisplays());
  // There is a primary screen, so the list has at least one entry once the sizes match, and
  // front() below is valid.
  ASSERT_EQ(all.size(), static_cast<std::size_t>(QGuiApplication::screens().size()));
  EXPECT_EQ(all.front(), primary);
}

// Needs neither the engine thread nor the GUI, so it runs each task to its end on a local
// io_context. A second write replaces the first, an unknown key reads as nullopt, and removing a
// key twice is no error.
TEST(MemorySecureStorage, KeepsValuesByKeyUntilRemoved) {
  asio::io_context io;
  MemorySecureStorage storage;
  auto run = [&](auto task) { return testkit::runTask(io, std::move(task)); };
  EXPECT_EQ(run(storage.read("k")), std::nullopt);
  run(storage.write("k", "v1"));
  run(storage.write("k", "v2"));
  EXPECT_EQ(run(storage.read("k")), std::optional<std::string>("v2"));
  run(storage.remove("k"));
  run(storage.remove("k"));
  EXPECT_EQ(run(storage.read("k")), std::nullopt);
}

}  // namespace
}  // namespace qt_services_uitest
}  // namespace talpex::runnertest

#include "qt_services_uitest.moc"
