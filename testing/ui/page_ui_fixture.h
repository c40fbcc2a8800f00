#pragma once
// A page of the program as it shows it: the program over a real engine
// whose backend client talks to FakeBackend (ProgramFixture). start() stops
// at the sign-in page; open() pushes a page by name through the engine's
// navigator, as another screen's entry does.

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <boost/asio/ssl/context.hpp>

#include <memory>
#include <stdexcept>
#include <string>

#include "app/l10n/app_localizations.h"
#include "app/l10n/locale.h"
#include "testing/fake_backend.h"
#include "testing/tls_fixture.h"
#include "testing/ui/program_fixture.h"
#include "testing/ui/screenshot_writer.h"

namespace talpex::pagetest {

class PageUiFixture : public testkit::ProgramFixture {
 protected:
  // The program's start in `language`, up to the sign-in page.
  void start(const std::string& lang = "en") {
    language = lang;
    chooseLanguage(language);
    launch(programOptions());
    ASSERT_TRUE(shows("loginScreen")) << scene->warnings().join("\n").toStdString();
  }
  // The engine's options with the backend client pointed at the fake.
  Engine::Options programOptions() {
    auto o = baseOptions();
    o.apiClient = loopbackApiClient(backend.baseUrl(), &tls);
    return o;
  }

  // Pushes the page named `page` over the sign-in page.
  void open(const char* page, Navigation::Args args = {}) {
    engine->post([shell = binding->shell(), page = std::string(page), args = std::move(args)] {
      if (auto owner = shell.lock()) owner->navigator().push(page, args);
    });
  }
  int depth() { return scene->item(QStringLiteral("pages")).property("depth").toInt(); }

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
  // Clicks the item's centre once the window's layout is done: the rows of
  // a page just pushed are placed only at the next polish.
  void clickIn(const char* page, const char* name) {
    scene->settleLayout();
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
    picture(language, state, shot);
  }

  // A screen's main state, pictured in all ten languages.
  static inline const testkit::screenshot_writer::Shot kAllPictured{
      .pictures = testkit::screenshot_writer::Pictures::allLanguages};
  // A state the English test checks in every language: this run's own only.
  static inline const testkit::screenshot_writer::Shot kOwnOnly{.walk = false};

  std::string language = "en";
  testkit::TlsFixture ca{dir.path()};
  boost::asio::ssl::context tls{ca.clientContext()};
  testkit::FakeBackend backend{ca};
};

}  // namespace talpex::pagetest
