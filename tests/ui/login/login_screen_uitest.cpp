// The sign-in screen as the program shows it: the entry point over a real
// engine whose backend client talks to FakeBackend, in-memory native
// services and the real QML root, offscreen. Typed with key events and
// clicked; checked through the page's snapshot and the peers' records (the
// /login body, the preferences, the credential store, the opened
// addresses); screenshots of every state in English, Thai and Traditional
// Chinese.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cmath>

#include "app/core/utils/credential_storage.h"
#include "app/l10n/app_localizations.h"
#include "app/ui/qt/login_screen_model.h"
#include "build_settings.h"
#include "testing/fake_backend.h"
#include "testing/run_task.h"
#include "testing/ui/page_ui_fixture.h"
#include "testing/ui/screenshot_writer.h"

namespace talpex {
namespace login_screen_uitest {
namespace {

using namespace std::chrono_literals;
using Backend = testkit::FakeBackend;

constexpr const char* kAnn = "ann@example.com";
constexpr const char* kAnnPassword = " pa ss ";
// The screen card in the window (QRectF: right() and bottom() are its edges).
const QRectF kCard(40, 40, 270, 360);

// Records the window's close requests and refuses them, as the program's
// close prevention does.
class CloseWatch : public QObject {
 public:
  int requests = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Close) return false;
    ++requests;
    event->ignore();
    return true;
  }
};

class LoginScreenUiTest : public pagetest::PageUiFixture {
 protected:
  void SetUp() override {
    PageUiFixture::SetUp();
    backend.addAccount(kAnn, kAnnPassword, "user-ann");
    backend.route("GET", "/me", [](const Backend::Request&, const Backend::Params&) {
      return Backend::envelope(200, "ok", Json{{"id", "user-ann"}, {"email", kAnn}});
    });
  }

  // The program's start, with the locale the user chose, up to the sign-in page.
  void start() {
    if (language != "en") chooseLanguage(language);
    launch(programOptions());
    ASSERT_TRUE(shows("loginScreen")) << scene->warnings().join("\n").toStdString();
    // The page's opening work has run: the version check was asked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend.count("GET", "/version") == 1; }, 10000));
  }

  LoginScreenModel& model() {
    auto* found = scene->item(QStringLiteral("loginScreen")).findChild<LoginScreenModel*>();
    if (found == nullptr) throw std::runtime_error("no LoginScreenModel");
    return *found;
  }
  bool snapshotShows(const std::function<bool(const LoginSnapshot&)>& done) {
    return QTest::qWaitFor([&] { return done(model().snapshot()); }, 10000);
  }
  QString fieldText(const char* field) { return scene->item(QString::fromLatin1(field)).property("text").toString(); }
  void typeInto(const char* field, const QString& text) {
    scene->click(QString::fromLatin1(field));
    for (const QChar c : text) QTest::keyClick(&scene->window(), c.toLatin1());
  }
  QString shown(const char* name) { return scene->item(QString::fromLatin1(name)).property("text").toString(); }
  // The colour drawn at the centre of the named item.
  QColor colourAt(const QImage& image, const char* name) { return image.pixelColor(scene->centreOf(name)); }
  // The English run checks every language and pictures the main state in
  // all ten; the others check their own.
  void save(const char* state, bool main = false) {
    using testkit::screenshot_writer::Pictures;
    const bool english = language == "en";
    picture(language, state, {.pictures = main && english ? Pictures::allLanguages : Pictures::own, .walk = english});
  }

  Backend::Reply signedIn() {
    return Backend::envelope(
        200, "success",
        Json{{"accessToken", backend.issueToken("user-ann", std::chrono::system_clock::now() + 24h)},
             {"tokenType", "Bearer"},
             {"user", Json{{"id", "user-ann"}}}});
  }
  // The QML engine's warnings but the home page's, which is another screen's.
  QStringList ownWarnings() const {
    QStringList out;
    for (const auto& w : scene->warnings()) {
      if (!w.contains(QStringLiteral("HomeScreen"))) out << w;
    }
    return out;
  }
  std::shared_ptr<Preferences> prefs() { return harness.prefs; }
  // A remembered sign-in without auto_login, written before the engine exists.
  void remember(const std::string& email, const std::string& password) {
    prefs()->put("saved_email", email);
    prefs()->put("remember_me", true);
    prefs()->put("auto_login", false);
    testkit::runTask(CredentialStorage::write("saved_password", password));
  }
  std::optional<std::string> savedPassword() {
    return awaitOnLoop(*engine, [] { return CredentialStorage::read("saved_password"); });
  }

  // Every state of the screen by the real road, each written as a screenshot.
  void walkThroughEveryState();

  // The screen's measures: a 48-px header and footer across the card, the
  // form 20 px in from its sides, 16 px between the fields, a 44-px button.
  void expectTheLayout() {
    EXPECT_EQ(rectOf("loginHeader"), QRectF(kCard.left(), kCard.top(), kCard.width(), 48));
    EXPECT_EQ(rectOf("loginFooter"), QRectF(kCard.left(), kCard.bottom() - 48, kCard.width(), 48));
    const QRectF email = rectOf("emailField");
    const QRectF password = rectOf("passwordField");
    EXPECT_EQ(email.left(), kCard.left() + 20);
    EXPECT_EQ(email.right(), kCard.right() - 20);
    EXPECT_EQ(password.top() - email.bottom(), 16);
    EXPECT_EQ(rectOf("signInButton").height(), 44);
    EXPECT_EQ(rectOf("signInButton").width(), kCard.width() - 40);
    EXPECT_EQ(rectOf("rememberMeBox").left(), kCard.left() + 20);
    EXPECT_EQ(rectOf("autoLoginBox").right(), kCard.right() - 20);
    EXPECT_EQ(rectOf("closeButton").size(), QSizeF(32, 32));
    EXPECT_EQ(rectOf("loginLogo").height(), 24);
    // The 1-px line between the footer's links is drawn, in its grey.
    const QRectF line = rectOf("footerDivider");
    EXPECT_EQ(line.size(), QSizeF(1, 12));
    const QColor drawn = scene->grab().pixelColor(static_cast<int>(std::floor(line.left())),
                                                  static_cast<int>(line.center().y()));
    EXPECT_LE(std::abs(drawn.red() - 0xCB) + std::abs(drawn.green() - 0xD5) + std::abs(drawn.blue() - 0xE1), 12)
        << drawn.name().toStdString();
    // The form is centred between the header and the footer.
    const QRectF form = rectOf("loginForm");
    EXPECT_NEAR(form.top() - (kCard.top() + 48), (kCard.bottom() - 48) - form.bottom(), 1);
  }

};

void LoginScreenUiTest::walkThroughEveryState() {
  backend.route("GET", "/version", [](const Backend::Request&, const Backend::Params&) {
    return Backend::envelope(200, "ok", Json{{"version", "99.0.0"}, {"downloadUrl", "https://dl.example/t.run"}});
  });
  start();

  // An update is offered first: its card, then not now.
  ASSERT_TRUE(shows("updateOverlay"));
  EXPECT_TRUE(scene->shows(QStringLiteral("notNowButton")));
  save("login-update");
  scene->click(QStringLiteral("notNowButton"));
  ASSERT_TRUE(gone("updateOverlay"));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return preferences_facility::instance()->getString(UpdatePromptPolicy::ignoredVersionKey) == "99.0.0"; },
      10000));
  EXPECT_FALSE(scene->shows(QStringLiteral("loginToast")));
  expectTheLayout();
  save("login-empty", true);

  typeInto("emailField", QStringLiteral("  ann@example.com "));
  typeInto("passwordField", QString::fromLatin1(kAnnPassword));
  // The page holds what was typed; the engine's copy (which the /login body
  // below shows, the password exactly) does not cross back.
  EXPECT_EQ(fieldText("emailField"), QStringLiteral("  ann@example.com "));
  EXPECT_EQ(fieldText("passwordField"), QString::fromLatin1(kAnnPassword));
  EXPECT_EQ(model().snapshot().email, "");
  EXPECT_EQ(model().snapshot().password, "");
  // The hidden password's bullets stand about 7 px apart (the 2-px letter
  // spacing), in every language's fonts alike.
  const qreal bullet = scene->item(QStringLiteral("passwordFieldInput")).property("contentWidth").toReal() /
                       static_cast<qreal>(std::string_view(kAnnPassword).size());
  EXPECT_NEAR(bullet, 7, 1) << language;
  save("login-filled");

  // A refused password: the red toast over the bottom of the card, 16 px in.
  backend.queue("POST", "/login", Backend::error(401, "LOGIN_PASSWORD_INCORRECT", "wrong"));
  scene->click(QStringLiteral("signInButton"));
  ASSERT_TRUE(shows("loginToast"));
  EXPECT_EQ(shown("toastText").toStdString(), text("errorPasswordIncorrect"));
  const QImage toast = scene->grab();
  const QColor banner =
      toast.pixelColor(scene->item(QStringLiteral("loginToast"))
                           .mapToScene(QPointF(6, scene->item(QStringLiteral("loginToast")).height() / 2))
                           .toPoint());
  EXPECT_EQ(banner, QColor("#EF4444"));
  EXPECT_EQ(rectOf("loginToast").left(), kCard.left() + 16);
  EXPECT_EQ(rectOf("loginToast").right(), kCard.right() - 16);
  EXPECT_EQ(rectOf("loginToast").bottom(), kCard.bottom() - 16);
  save("login-toast");
  ASSERT_TRUE(gone("loginToast"));  // after its 3 s

  // The device limit: the card over the dimmed screen, with the answer's limit.
  backend.queue(
      "POST", "/login",
      Backend::raw(
          403, "application/json",
          R"({"code": 403, "errorCode": "DEVICE_LIMIT_EXCEEDED", "message": "m", "data": {"deviceLimit": 3}})"));
  scene->click(QStringLiteral("signInButton"));
  ASSERT_TRUE(shows("deviceLimitOverlay"));
  EXPECT_FALSE(scene->shows(QStringLiteral("loginToast")));
  EXPECT_EQ(scene->item(QStringLiteral("deviceLimitCard")).property("message").toString().toStdString(),
            app_localizations::lookupAppLocalizations(locale::parse(language))->deviceLimitExceededN(3));
  // Half black over the card's white, beside the notice card (which reaches
  // into the margin above and below) and out of its shadow's reach.
  const QColor dimmed = scene->grab().pixelColor(40 + 2, 40 + 180);
  EXPECT_NEAR(dimmed.red(), 128, 4);
  EXPECT_NEAR(dimmed.alpha(), 255, 1);
  save("login-device-limit");
  scene->click(QStringLiteral("understoodButton"));
  ASSERT_TRUE(gone("deviceLimitOverlay"));

  // A sign-in the backend holds: the button is disabled and spins.
  const auto held = std::make_shared<Backend::Gate>();
  backend.queue("POST", "/login", signedIn().after(held));
  scene->click(QStringLiteral("signInButton"));
  ASSERT_TRUE(shows("signInSpinner"));
  // The spinner fades in.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        auto* dots = scene->item(QStringLiteral("signInSpinner")).property("contentItem").value<QQuickItem*>();
        return dots != nullptr && dots->opacity() >= 1.0;
      },
      10000));
  EXPECT_FALSE(scene->item(QStringLiteral("signInButton")).isEnabled());
  EXPECT_FALSE(scene->shows(QStringLiteral("signInLabel")));
  save("login-busy");
  held->open();
  ASSERT_TRUE(shows("homeScreen"));
  EXPECT_EQ(scene->item(QStringLiteral("pages")).property("depth").toInt(), 1);

  // What reached the backend and what was remembered.
  const auto requests = backend.requests();
  const auto post = std::find_if(requests.rbegin(), requests.rend(), [](const auto& r) { return r.path == "/login"; });
  ASSERT_NE(post, requests.rend());
  EXPECT_EQ(post->json()["email"], kAnn);
  EXPECT_EQ(post->json()["password"], kAnnPassword);
  EXPECT_EQ(backend.count("POST", "/login"), 3);
  EXPECT_TRUE(eventually(*engine, [&] { return prefs()->containsKey("auto_login"); }));
  EXPECT_EQ(prefs()->getString("saved_email"), kAnn);
  EXPECT_EQ(prefs()->getBool("remember_me"), true);
  EXPECT_EQ(prefs()->getBool("auto_login"), false);
  EXPECT_EQ(savedPassword(), kAnnPassword);
  EXPECT_TRUE(ownWarnings().isEmpty()) << ownWarnings().join("\n").toStdString();
}

TEST_F(LoginScreenUiTest, EveryStateInEnglish) { walkThroughEveryState(); }

TEST_F(LoginScreenUiTest, EveryStateInThai) {
  language = "th";
  walkThroughEveryState();
}

TEST_F(LoginScreenUiTest, EveryStateInTraditionalChinese) {
  language = "zh_TW";
  walkThroughEveryState();
}

// The longest texts: German, French and Russian must read without cuts.
TEST_F(LoginScreenUiTest, EveryStateInGerman) {
  language = "de";
  walkThroughEveryState();
}

TEST_F(LoginScreenUiTest, EveryStateInFrench) {
  language = "fr";
  walkThroughEveryState();
}

TEST_F(LoginScreenUiTest, EveryStateInRussian) {
  language = "ru";
  walkThroughEveryState();
}

TEST_F(LoginScreenUiTest, EnterStartsNothingTheBoxesAndThePasswordToggleAreTheViews) {
  // A remembered address: its fill tells that the page's opening work is
  // done, so the boxes ticked below are not set back by it.
  remember(kAnn, "secret");
  start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return fieldText("emailField") == QString::fromLatin1(kAnn); }, 10000));
  scene->click(QStringLiteral("emailField"));
  QTest::keyClick(&scene->window(), Qt::Key_Return);
  scene->click(QStringLiteral("passwordField"));
  QTest::keyClick(&scene->window(), Qt::Key_Enter);
  // The boxes follow the engine's state.
  scene->click(QStringLiteral("autoLoginBox"));
  ASSERT_TRUE(snapshotShows([](const LoginSnapshot& s) { return s.autoLogin; }));
  EXPECT_TRUE(scene->item(QStringLiteral("autoLoginBox")).property("checked").toBool());
  scene->click(QStringLiteral("rememberMeBox"));
  ASSERT_TRUE(snapshotShows([](const LoginSnapshot& s) { return !s.rememberMe; }));
  EXPECT_FALSE(scene->item(QStringLiteral("rememberMeBox")).property("checked").toBool());
  EXPECT_EQ(backend.count("POST", "/login"), 0);
  // Ticking stores nothing.
  EXPECT_EQ(prefs()->getBool("remember_me"), true);
  EXPECT_EQ(prefs()->getBool("auto_login"), false);

  auto& input = scene->item(QStringLiteral("passwordFieldInput"));
  EXPECT_EQ(input.property("echoMode").toInt(), 2);  // TextInput.Password
  EXPECT_EQ(input.property("passwordCharacter").toString(), QStringLiteral("\u2022"));
  scene->click(QStringLiteral("passwordToggle"));
  EXPECT_EQ(input.property("echoMode").toInt(), 0);  // TextInput.Normal
  EXPECT_EQ(input.property("font").value<QFont>().letterSpacing(), 2);
  EXPECT_EQ(
      scene->item(QStringLiteral("emailFieldInput")).property("inputMethodHints").toInt() & Qt::ImhEmailCharactersOnly,
      Qt::ImhEmailCharactersOnly);
  EXPECT_TRUE(input.property("inputMethodHints").toInt() & Qt::ImhSensitiveData);
}

TEST_F(LoginScreenUiTest, TheFooterOpensTheSitesPagesAndTheCloseButtonAsksTheWindowToClose) {
  start();
  scene->click(QStringLiteral("registerLink"));
  scene->click(QStringLiteral("forgotPasswordLink"));
  ASSERT_TRUE(eventually(*engine, [&] { return native->urls.urls.size() == 2; }));
  EXPECT_EQ(native->urls.urls, (std::vector<std::string>{std::string(build_settings::siteUrl) + "/register",
                                                         std::string(build_settings::siteUrl) + "/forgot-password"}));

  CloseWatch watch;
  scene->window().installEventFilter(&watch);
  scene->click(QStringLiteral("closeButton"));
  EXPECT_EQ(watch.requests, 1);
  scene->window().removeEventFilter(&watch);
}

TEST_F(LoginScreenUiTest, RememberedCredentialsAreFilledInAndWaitForATap) {
  remember(kAnn, kAnnPassword);
  start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return fieldText("passwordField") == QString::fromLatin1(kAnnPassword); }, 10000));
  EXPECT_EQ(fieldText("emailField"), QString::fromLatin1(kAnn));
  EXPECT_TRUE(scene->item(QStringLiteral("rememberMeBox")).property("checked").toBool());
  EXPECT_FALSE(scene->item(QStringLiteral("autoLoginBox")).property("checked").toBool());
  EXPECT_EQ(backend.count("POST", "/login"), 0);
  // A tap signs in with what was filled in.
  scene->click(QStringLiteral("signInButton"));
  ASSERT_TRUE(shows("homeScreen"));
  EXPECT_EQ(backend.count("POST", "/login"), 1);
}

// A sign-in tried again right after a refusal: the spinner shows each time,
// however the new try falls against the last one's fading out (around its
// 250 ms).
TEST(SignInButtonUiTest, TheSpinnerShowsAgainOnATryRightAfterARefusal) {
  testkit::UiScene scene;
  scene.load(
      QStringLiteral("import QtQuick\nimport Talpex.Ui\n"
                     "Item { width: 350; height: 440\n"
                     "  SignInButton { objectName: \"button\"; x: 60; y: 200; width: 230; text: \"Sign in\" } }\n"));
  QQuickItem& button = scene.item(QStringLiteral("button"));
  const auto spinnerShown = [&] {
    auto* spinner = button.findChild<QQuickItem*>(QStringLiteral("signInSpinner"));
    auto* dots = spinner == nullptr ? nullptr : spinner->property("contentItem").value<QQuickItem*>();
    return dots != nullptr && spinner->isVisible() && dots->isVisible() && dots->opacity() >= 1.0;
  };
  for (int gap = 248; gap <= 290; gap += 6) {
    button.setProperty("busy", true);
    ASSERT_TRUE(QTest::qWaitFor(spinnerShown, 2000)) << "first try, gap " << gap;
    button.setProperty("busy", false);
    QTest::qWait(gap);
    button.setProperty("busy", true);
    // A spinner caught by the fade-out stays hidden for good; one that shows
    // may take a loaded machine's while to reach its full opacity.
    EXPECT_TRUE(QTest::qWaitFor(spinnerShown, 2000)) << "a try " << gap << " ms after the refusal";
    button.setProperty("busy", false);
    QTest::qWait(300);
  }
}

}  // namespace
}  // namespace login_screen_uitest
}  // namespace talpex
