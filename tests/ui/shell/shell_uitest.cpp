// The application library as the program runs it: the entry point over a
// real engine, in-memory native services and the real QML root, offscreen.
// Start-up shows the window, the gate opens the first page, the navigator
// and the message bar follow the engine, the locale in effect reaches the
// texts, and the QML engine's warnings count as uncaught errors.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>

#include "app/core/runtime/spawn.h"
#include "app/core/utils/preferences_facility.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/locale.h"
#include "app/l10n/ui_text.h"
#include "app/ui/qt/app_main.h"
#include "app/ui/qt/qt_gui_executor.h"
#include "app/ui/qt/shell_binding.h"
#include "app/ui/qt/ui_context.h"
#include "testing/fake_native_services.h"
#include "testing/scripted_worker.h"
#include "testing/ui/screenshot_writer.h"
#include "testing/ui/ui_app.h"
#include "testing/ui/ui_scene.h"
#include "tests/ui/shell/engine_fixture.h"

namespace talpex {
namespace shell_uitest {
namespace {

using namespace std::chrono_literals;

class ShellUiTest : public enginetest::EngineFixture {
 protected:
  static void SetUpTestSuite() { ::setenv("GSETTINGS_BACKEND", "memory", 1); }

  void SetUp() override {
    EngineFixture::SetUp();
    testkit::UiApp::instance();
    preferences_facility::configure(dir / "support");
  }
  void TearDown() override {
    scene.reset();
    if (engine) engine->stop();
    if (gui) gui->close();
    native.reset();
    engine.reset();
    preferences_facility::restoreDefaults();
    EngineFixture::TearDown();
  }

  // The program's start: the engine, the services, the root item, then the
  // entry point.
  void start(const std::optional<std::string>& token = std::nullopt) {
    auto o = baseOptions();
    o.apiClient = offlineApiClient();
    gui = std::make_shared<QtGuiExecutor>();
    o.gui = gui;
    engine = std::make_unique<Engine>(std::move(o));
    engine->start();
    if (token) awaitOnLoop(*engine, [this, token] { return engine->state().apiClient()->saveToken(*token); });
    native = std::make_unique<testkit::FakeNativeServices>(engine->executor());
    scene = std::make_unique<testkit::UiScene>();
    scene->load(QStringLiteral("import Talpex.Ui\nMyApp {}\n"));
    binding = new ShellBinding(AppHost{*engine, native->services, scene->engine(), scene->root()});
  }
  bool shows(const char* name, std::chrono::milliseconds limit = 10s) {
    return QTest::qWaitFor([&] { return scene->shows(QString::fromLatin1(name)); }, static_cast<int>(limit.count()));
  }
  template <typename F>
  void onEngine(F f) {
    engine->post([this, f = std::move(f)] {
      if (auto shell = binding_shell()) f(*shell);
    });
  }
  std::shared_ptr<AppShell> binding_shell() { return binding->shell().lock(); }
  QString textOf(const char* name) { return scene->item(QString::fromLatin1(name)).property("text").toString(); }
  // Whether the node selector shows that the node list failed, in the
  // language, its cross-fade over.
  bool selectorFailed(const std::string& language) {
    if (scene->shows(QStringLiteral("selectorFaceOld"))) return false;
    const auto* name =
        scene->item(QStringLiteral("selectorFace")).findChild<QQuickItem*>(QStringLiteral("selectorName"));
    const std::string failed = app_localizations::lookupAppLocalizations(locale::parse(language))->text("fetchFailed");
    return name != nullptr && name->isVisible() && name->property("text").toString().startsWith(QString::fromStdString(failed));
  }

  std::shared_ptr<QtGuiExecutor> gui;
  std::unique_ptr<Engine> engine;
  std::unique_ptr<testkit::FakeNativeServices> native;
  std::unique_ptr<testkit::UiScene> scene;
  ShellBinding* binding = nullptr;
};

TEST_F(ShellUiTest, StartUpShowsTheWindowAndWithoutATokenTheSignInPage) {
  start();
  ASSERT_TRUE(shows("loginScreen")) << scene->warnings().join("\n").toStdString();
  EXPECT_TRUE(eventually(*engine, [&] { return native->window.visible && native->window.focused; }));
  EXPECT_TRUE(native->window.preventClose);
  EXPECT_FALSE(scene->shows("loginToast"));
  EXPECT_TRUE(eventually(*engine, [&] { return native->tray.icon == TrayManager::kIconDisconnected; }));
  testkit::screenshot_writer::save(*scene, "en", "shell-login");
  EXPECT_TRUE(scene->warnings().isEmpty()) << scene->warnings().join("\n").toStdString();
}

TEST_F(ShellUiTest, AStoredTokenOpensHomeAndSigningOutLeavesTheSignInPageAlone) {
  testkit::ScriptedWorker worker(dir.file("worker.sock"), testkit::ScriptedWorker::replyWith(Json::object()));
  start(std::string("header.payload.signature"));
  ASSERT_TRUE(shows("homeScreen"));
  // Offline, the node list fails: the picture shows the selector's failure,
  // the state the German one below shows.
  ASSERT_TRUE(QTest::qWaitFor([&] { return selectorFailed("en"); }, 20000));
  testkit::screenshot_writer::save(*scene, "en", "shell-home");
  // The account's own sign-out (the account screen's, once it exists).
  onEngine([](AppShell& shell) { spawn::start(shell.engine().executor(), shell.signOut()); });
  ASSERT_TRUE(shows("loginScreen"));
  EXPECT_FALSE(scene->shows("homeScreen"));
  EXPECT_EQ(scene->item(QStringLiteral("pages")).property("depth").toInt(), 1);
  EXPECT_TRUE(eventually(*engine, [&] { return !engine->state().auth()->state().get().isAuthenticated(); }));
  EXPECT_FALSE(awaitOnLoop(*engine, [this] { return engine->state().apiClient()->getToken(); }));
}

TEST_F(ShellUiTest, ARemovedDeviceEndsOnTheSignInPageWithItsMessage) {
  testkit::ScriptedWorker worker(dir.file("worker.sock"), testkit::ScriptedWorker::replyWith(Json::object()));
  start(std::string("header.payload.signature"));
  ASSERT_TRUE(shows("homeScreen"));
  onEngine([](AppShell& shell) { shell.state()->handleDeviceRevoked(); });
  // The sign-in page shows the message as its toast once it has been drawn.
  ASSERT_TRUE(shows("loginToast"));
  EXPECT_EQ(textOf("toastText"), QStringLiteral("This device has been removed. Please sign in again."));
  EXPECT_EQ(scene->item(QStringLiteral("pages")).property("depth").toInt(), 1);
  testkit::screenshot_writer::save(*scene, "en", "shell-revoked");
}

TEST_F(ShellUiTest, TransientMessagesShowAtTheBottomAndTheLocaleInEffectReachesTheTexts) {
  start(std::string("header.payload.signature"));
  ASSERT_TRUE(shows("homeScreen"));
  onEngine([](AppShell& shell) {
    shell.messenger().show(UiText::of("successPasswordChanged"), TransientMessage::Tone::success);
  });
  ASSERT_TRUE(shows("transientMessage"));
  EXPECT_EQ(textOf("transientMessageText"), QStringLiteral("Password changed successfully"));
  testkit::screenshot_writer::save(*scene, "en", "shell-message");

  // The user picks German: the shell's texts and theme follow.
  awaitOnLoop(*engine, [this] { return engine->state().locale()->setLocale("de"); });
  const QString german =
      QString::fromStdString(app_localizations::lookupAppLocalizations(Locale{"de", "", ""})->text("protocolAuto"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return textOf("chipText") == german; }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return selectorFailed("de"); }, 20000));
  testkit::screenshot_writer::save(*scene, "de", "shell-home");
}

// The tunnel's longest messages (the background service turned off by an
// administrator, a port of the core held by another program) over the home
// screen in each language: shown anew after each change of language, since
// the bar's time (4 s) is shorter than a walk through all ten.
TEST_F(ShellUiTest, TheTunnelsLongestMessagesFitInEveryLanguage) {
  struct Message {
    UiText text;
    const char* shot;
  };
  const std::vector<Message> messages = {
      {UiText::of("errorServiceTurnedOff"), "shell-message-service-off"},
      {UiText::of("errorPortHeld", {{"address", "127.0.0.1:39302"}}), "shell-message-port-held"},
  };
  start(std::string("header.payload.signature"));
  ASSERT_TRUE(shows("homeScreen"));
  for (const std::string& language : testkit::screenshot_writer::languages()) {
    awaitOnLoop(*engine, [this, language] {
      return engine->state().locale()->setLocale(language == "zh_TW" ? "zh-TW" : language);
    });
    for (const auto& message : messages) {
      onEngine([text = message.text](AppShell& shell) { shell.messenger().show(text, TransientMessage::Tone::plain); });
      const QString words = QString::fromStdString(
          ui_text::resolve(message.text, *app_localizations::lookupAppLocalizations(locale::parse(language))));
      ASSERT_TRUE(QTest::qWaitFor([&] { return textOf("transientMessageText") == words; }, 10000))
          << language << " " << message.shot;
      ASSERT_TRUE(shows("transientMessage"));
      testkit::screenshot_writer::save(*scene, language, message.shot, {.walk = false});
    }
  }
}

TEST_F(ShellUiTest, TheApplicationsStateReachesTheShellsLifecycle) {
  start();
  ASSERT_TRUE(shows("loginScreen"));
  auto lifecycle = [&] { return onLoop(*engine, [&] { return binding_shell()->lifecycle().state().get(); }); };
  emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
  EXPECT_TRUE(QTest::qWaitFor([&] { return lifecycle() == AppLifecycleState::inactive; }, 5000));
  emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
  EXPECT_TRUE(QTest::qWaitFor([&] { return lifecycle() == AppLifecycleState::resumed; }, 5000));
  emit qGuiApp->applicationStateChanged(Qt::ApplicationHidden);
  EXPECT_TRUE(QTest::qWaitFor([&] { return lifecycle() == AppLifecycleState::hidden; }, 5000));
  emit qGuiApp->applicationStateChanged(Qt::ApplicationSuspended);
  EXPECT_TRUE(QTest::qWaitFor([&] { return lifecycle() == AppLifecycleState::paused; }, 5000));
}

TEST_F(ShellUiTest, TheEnginesEndTakesItsRequestClientBackFromTheDirectDomainSource) {
  auto o = baseOptions();
  o.apiClient = offlineApiClient();
  gui = std::make_shared<QtGuiExecutor>();
  o.gui = gui;
  engine = std::make_unique<Engine>(std::move(o));
  engine->start();
  native = std::make_unique<testkit::FakeNativeServices>(engine->executor());
  scene = std::make_unique<testkit::UiScene>();
  scene->load(QStringLiteral("import Talpex.Ui\nMyApp {}\n"));
  DirectDomainsService::Options domainOptions;
  domainOptions.executor = engine->executor();
  domainOptions.console = [](const std::string&) {};
  auto domains = DirectDomainsService::create(std::move(domainOptions));
  AppShell::Options shellOptions;
  shellOptions.parts.directDomains = domains;
  binding = new ShellBinding(AppHost{*engine, native->services, scene->engine(), scene->root()}, shellOptions);
  ASSERT_TRUE(shows("loginScreen"));
  // The shell lent it the backend client; the engine's end takes it back,
  // since the source outlives the engine's loop.
  EXPECT_TRUE(eventually(*engine, [&] { return domains->sharedClient() != nullptr; }));
  engine->stop();
  EXPECT_EQ(domains->sharedClient(), nullptr);
}

TEST_F(ShellUiTest, TheQmlEnginesWarningsReachTheUncaughtHandlerAsWarnings) {
  start();
  ASSERT_TRUE(shows("loginScreen"));
  const int before = binding->shell().lock()->uncaught()->count();
  const int warningsBefore = binding->shell().lock()->uncaught()->qmlWarningCount();
  QQmlComponent broken(&scene->engine());
  broken.setData("import QtQuick\nItem { width: missingThing.width }\n", QUrl("qrc:/talpex/uitest/Broken.qml"));
  std::unique_ptr<QObject> made(broken.create());
  ASSERT_TRUE(made);
  EXPECT_GT(binding->shell().lock()->uncaught()->count(), before);
  EXPECT_GT(binding->shell().lock()->uncaught()->qmlWarningCount(), warningsBefore);
}

TEST_F(ShellUiTest, EveryPageTheNavigatorNamesOpens) {
  using P = RootNavigator::Pages;
  start();
  ASSERT_TRUE(shows("loginScreen"));
  for (const char* page : {P::settings, P::generalSettings, P::language, P::siteFilter, P::about, P::version,
                           P::account, P::accountSettings, P::devices, P::changeEmail, P::changePassword,
                           P::feedback, P::feedbackDetail, P::referral}) {
    SCOPED_TRACE(page);
    const int depth = scene->item(QStringLiteral("pages")).property("depth").toInt();
    onEngine([page](AppShell& shell) { shell.navigator().push(page); });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return scene->item(QStringLiteral("pages")).property("depth").toInt() == depth + 1; }, 10000));
  }
  EXPECT_TRUE(scene->warnings().isEmpty()) << scene->warnings().join("\n").toStdString();
}

TEST_F(ShellUiTest, TheGateShowsASpinnerWhileItRestores) {
  // A gate with no engine bound never leaves its first state.
  testkit::UiScene gate;
  gate.load(QStringLiteral("import Talpex.Ui\nAuthGatePage { width: 350; height: 440 }\n"));
  ASSERT_TRUE(gate.shows(QStringLiteral("gateRestoring")));
  // Only the spinner is drawn: the blank check looks at the card's centre.
  testkit::screenshot_writer::save(gate, "en", "shell-restoring", {.blankArea = QRect(175 - 40, 220 - 40, 80, 80)});
}

}  // namespace
}  // namespace shell_uitest
}  // namespace talpex
