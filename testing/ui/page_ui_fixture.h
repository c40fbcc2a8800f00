#pragma once
// A page of the program as it shows it: the entry point over a real engine
// whose backend client talks to FakeBackend, in-memory native services (a
// test may put a real one in their place before start()) and the real QML
// root, offscreen. start() stops at the sign-in page; open() pushes a page
// by name through the engine's navigator, as another screen's entry does.

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <boost/asio/ssl/context.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/core/api/edge/shared_preferences_edge_ip_store.h"
#include "app/core/utils/preferences_facility.h"
#include "app/features/update/data/update_prompt_policy.h"
#include "app/features/vpn/data/direct_domains_service.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/locale.h"
#include "app/ui/qt/qt_gui_executor.h"
#include "app/ui/qt/shell_binding.h"
#include "testing/fake_backend.h"
#include "testing/fake_native_services.h"
#include "testing/run_task.h"
#include "testing/state_fixture.h"
#include "testing/tls_fixture.h"
#include "testing/ui/screenshot_writer.h"
#include "testing/ui/ui_app.h"
#include "testing/ui/ui_scene.h"
#include "testing/engine_fixture.h"

namespace talpex::pagetest {

class PageUiFixture : public enginetest::EngineFixture {
 protected:
  static void SetUpTestSuite() { ::setenv("GSETTINGS_BACKEND", "memory", 1); }

  void SetUp() override {
    EngineFixture::SetUp();
    testkit::UiApp::instance();
    preferences_facility::configure(dir / "support");
    UpdatePromptPolicy::restoreDefaults();
  }
  void TearDown() override {
    stop();
    preferences_facility::restoreDefaults();
    EngineFixture::TearDown();
  }

  // The program's start in `language`, up to the sign-in page.
  void start(const std::string& lang = "en") {
    language = lang;
    auto o = baseOptions();
    o.apiClient = [this](Executor ex) {
      ApiClient::Options c;
      c.baseUrl = backend.baseUrl();
      c.channels = {testkit::loopbackChannel()};
      c.store = std::make_shared<SharedPreferencesEdgeIpStore>(harness.prefs);
      c.tls = &tls;
      c.identity = &identity;
      c.console = [](const std::string&) {};
      c.appVersionResolver = [] { return std::optional<std::string>("1.4.2"); };
      return ApiClient::create(std::move(ex), std::move(c));
    };
    gui = std::make_shared<QtGuiExecutor>();
    o.gui = gui;
    testkit::runTask(harness.settings.setLanguage(language == "zh_TW" ? "zh-TW" : language));
    engine = std::make_unique<Engine>(std::move(o));
    engine->start();
    native = std::make_unique<testkit::FakeNativeServices>(engine->executor());
    if (beforeShell) beforeShell(*native);
    scene = std::make_unique<testkit::UiScene>();
    scene->load(QStringLiteral("import Talpex.Ui\nMyApp {}\n"));
    binding = new ShellBinding(AppHost{*engine, native->services, scene->engine(), scene->root()});
    ASSERT_TRUE(shows("loginScreen")) << scene->warnings().join("\n").toStdString();
  }
  // Everything the start made, in the program's order; start() may follow.
  void stop() {
    scene.reset();
    if (engine)
      onLoop(*engine, [this] {
        DirectDomainsService::instance(engine->executor())->setSharedClient(nullptr);
        return true;
      });
    if (engine) engine->stop();
    if (gui) gui->close();
    native.reset();
    engine.reset();
    gui.reset();
    binding = nullptr;
    testkit::UiApp::instance().context().applyLocale(Locale{"en", "", ""});
    UpdatePromptPolicy::restoreDefaults();
  }

  // Pushes the page named `page` over the sign-in page.
  void open(const char* page, Navigation::Args args = {}) {
    engine->post([shell = binding->shell(), page = std::string(page), args = std::move(args)] {
      if (auto owner = shell.lock()) owner->navigator().push(page, args);
    });
  }
  int depth() { return scene->item(QStringLiteral("pages")).property("depth").toInt(); }

  bool shows(const char* name, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return QTest::qWaitFor([&] { return scene->shows(QString::fromLatin1(name)); }, static_cast<int>(limit.count()));
  }
  bool gone(const char* name) {
    return QTest::qWaitFor([&] { return !scene->shows(QString::fromLatin1(name)); }, 10000);
  }
  // The first object of type T under the item named `page`.
  template <typename T>
  T& modelOf(const char* page) {
    auto* found = scene->item(QString::fromLatin1(page)).findChild<T*>();
    if (found == nullptr) throw std::runtime_error(std::string("no model under ") + page);
    return *found;
  }
  QString textOf(const char* name) { return scene->item(QString::fromLatin1(name)).property("text").toString(); }
  std::string text(const char* key) {
    return app_localizations::lookupAppLocalizations(locale::parse(language))->text(key);
  }
  QRectF rectOf(const QString& name) {
    auto& item = scene->item(name);
    return item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
  }
  QRectF rectOf(const char* name) { return rectOf(QString::fromLatin1(name)); }
  // The item named `name` inside the item named `page` (pages over pages
  // hold items of the same names).
  QQuickItem& itemIn(const char* page, const char* name) {
    auto* found = visualChild(&scene->item(QString::fromLatin1(page)), QString::fromLatin1(name));
    if (found == nullptr) throw std::runtime_error(std::string("no ") + name + " in " + page);
    return *found;
  }
  // Searched through the visual tree: a view's delegates are not the view's QObject children.
  static QQuickItem* visualChild(QQuickItem* from, const QString& name) {
    for (QQuickItem* child : from->childItems()) {
      if (child->objectName() == name) return child;
      if (QQuickItem* deeper = visualChild(child, name)) return deeper;
    }
    return nullptr;
  }
  void clickIn(const char* page, const char* name) {
    auto& it = itemIn(page, name);
    QTest::mouseClick(&scene->window(), Qt::LeftButton, Qt::NoModifier,
                      it.mapToScene(QPointF(it.width() / 2, it.height() / 2)).toPoint());
  }
  void typeText(const QString& text) {
    for (const QChar c : text) QTest::keyClick(&scene->window(), c.toLatin1());
  }
  // Checks the state in every language and writes its screenshot, once
  // pending frames and animations have settled.
  void save(const std::string& state, const testkit::screenshot_writer::Shot& shot = {}) {
    QTest::qWait(350);
    testkit::screenshot_writer::save(*scene, language, state, shot);
  }

  // A screen's main state, pictured in all ten languages.
  static inline const testkit::screenshot_writer::Shot kAllPictured{
      .pictures = testkit::screenshot_writer::Pictures::allLanguages};
  // A state the English test checks in every language: this run's own only.
  static inline const testkit::screenshot_writer::Shot kOwnOnly{.walk = false};

  std::string language = "en";
  std::function<void(testkit::FakeNativeServices&)> beforeShell;
  testkit::TlsFixture ca{dir.path()};
  boost::asio::ssl::context tls{ca.clientContext()};
  testkit::FakeBackend backend{ca};
  std::shared_ptr<QtGuiExecutor> gui;
  std::unique_ptr<Engine> engine;
  std::unique_ptr<testkit::FakeNativeServices> native;
  std::unique_ptr<testkit::UiScene> scene;
  ShellBinding* binding = nullptr;
};

}  // namespace talpex::pagetest
