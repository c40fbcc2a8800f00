#pragma once
// The program as its entry point runs it, over an engine of the test's own:
// the GUI executor, the engine, in-memory native services (a test may put a
// real one in their place before the window opens), the real QML root
// offscreen and the shell binding. launch() makes them in the program's
// order and stop() ends them in it; a test that must act between the
// engine's start and the window's (a stored sign-in) calls startEngine()
// and openWindow() itself.

#include <gtest/gtest.h>

#include <QTest>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/core/utils/preferences_facility.h"
#include "app/features/update/data/update_prompt_policy.h"
#include "app/l10n/locale.h"
#include "app/ui/qt/qt_gui_executor.h"
#include "app/ui/qt/shell_binding.h"
#include "testing/engine_fixture.h"
#include "testing/fake_native_services.h"
#include "testing/run_task.h"
#include "testing/ui/screenshot_writer.h"
#include "testing/ui/ui_app.h"
#include "testing/ui/ui_scene.h"

namespace talpex::testkit {

class ProgramFixture : public enginetest::EngineFixture {
 protected:
  static void SetUpTestSuite() { ::setenv("GSETTINGS_BACKEND", "memory", 1); }

  void SetUp() override {
    EngineFixture::SetUp();
    UiApp::instance();
    preferences_facility::configure(dir / "support");
    UpdatePromptPolicy::restoreDefaults();
    _setUp = true;
  }
  void TearDown() override {
    if (_setUp) {
      stop();
      preferences_facility::restoreDefaults();
    }
    EngineFixture::TearDown();
  }

  // The user's choice of language ("zh_TW" and the like), read when the
  // engine makes the locale holder.
  void chooseLanguage(const std::string& lang) { runTask(harness.settings.setLanguage(languageCode(lang))); }
  // The running program's language, as the language list sets it; returns
  // once what the change put into words on the engine side reached the
  // screens.
  void switchLanguage(const std::string& lang) {
    awaitOnLoop(*engine, [this, lang] { return engine->state().locale()->setLocale(languageCode(lang)); });
    // The engine hands the screens their updates in order: once this one
    // arrives, those of the change are in.
    auto through = std::make_shared<bool>(false);
    engine->post([post = engine->toGui(), through] { post([through] { *through = true; }); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return *through; })) << "no word from the engine after " << lang;
  }
  // Checks and writes the state (screenshot_writer::save). A state pictured
  // in all ten languages switches the whole program for each, not only the
  // screens: the words the engine makes (node names, dates) are drawn and
  // checked in the language of the picture.
  void picture(const std::string& language, const std::string& state, screenshot_writer::Shot shot = {}) {
    if (shot.pictures == screenshot_writer::Pictures::allLanguages) {
      shot.relocalize = [this, own = std::move(shot.relocalize)](const std::string& lang) {
        switchLanguage(lang);
        if (own) own(lang);
      };
    }
    screenshot_writer::save(*scene, language, state, shot);
  }
  void startEngine(Engine::Options o) {
    gui = std::make_shared<QtGuiExecutor>();
    o.gui = gui;
    engine = std::make_unique<Engine>(std::move(o));
    engine->start();
  }
  // The services, the root item, then the entry point.
  void openWindow(AppShell::Options shell = {}) {
    native = std::make_unique<FakeNativeServices>(engine->executor());
    if (beforeShell) beforeShell(*native);
    scene = std::make_unique<UiScene>();
    scene->load(QStringLiteral("import Talpex.Ui\nMyApp {}\n"));
    binding = new ShellBinding(AppHost{*engine, native->services, scene->engine(), scene->root()}, std::move(shell));
  }
  void launch(Engine::Options o, AppShell::Options shell = {}) {
    startEngine(std::move(o));
    openWindow(std::move(shell));
  }
  // Ends everything the launch made, in the program's order; a launch may follow.
  void stop() {
    if (!engine && !scene) return;
    scene.reset();
    if (engine) engine->stop();
    if (gui) gui->close();
    native.reset();
    engine.reset();
    gui.reset();
    binding = nullptr;
    UiApp::instance().context().applyLocale(Locale{"en", "", ""});
    UpdatePromptPolicy::restoreDefaults();
  }

  bool shows(const char* name, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return QTest::qWaitFor([&] { return scene->shows(QString::fromLatin1(name)); }, static_cast<int>(limit.count()));
  }
  bool gone(const char* name) {
    return QTest::qWaitFor([&] { return !scene->shows(QString::fromLatin1(name)); }, 10000);
  }

  static std::string languageCode(const std::string& lang) { return lang == "zh_TW" ? "zh-TW" : lang; }

  std::function<void(FakeNativeServices&)> beforeShell;
  std::shared_ptr<QtGuiExecutor> gui;
  std::unique_ptr<Engine> engine;
  std::unique_ptr<FakeNativeServices> native;
  std::unique_ptr<UiScene> scene;
  ShellBinding* binding = nullptr;

 private:
  bool _setUp = false;
};

}  // namespace talpex::testkit
