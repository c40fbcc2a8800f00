// The account screens as the program shows them: the entry point over a
// real engine whose backend client talks to FakeBackend, in-memory native
// services and the real QML root, offscreen. Signed in through the sign-in
// screen, then the account tree by taps; screenshots of every named state in
// English and of each screen in the languages with the longest texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include <QCoreApplication>
#include <QMetaObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "app/l10n/app_localizations.h"
#include "app/ui/qt/change_password_screen_model.h"
#include "app/ui/qt/device_list_model.h"
#include "testing/fake_backend.h"
#include "testing/run_task.h"
#include "testing/ui/loopback_probe.h"
#include "testing/ui/page_ui_fixture.h"
#include "testing/ui/screenshot_writer.h"

namespace account_screens_uitest {

using namespace std::chrono_literals;
using talpex::Json;
using Backend = talpex::testkit::FakeBackend;

constexpr const char* kAnn = "ann@example.com";
constexpr const char* kAnnPassword = "old-pass";

Json deviceJson(const std::string& hwid, const std::string& model, const std::string& date) {
  return Json{{"hwid", hwid}, {"deviceModel", model}, {"platform", "linux"}, {"createdAt", date}};
}

class AccountScreensUiTest : public talpex::pagetest::PageUiFixture {
 protected:
  void SetUp() override {
    PageUiFixture::SetUp();
    devices = Json::array({deviceJson("h-1", "Work laptop", "2025-03-07T10:00:00Z"),
                           deviceJson("h-2", "Home desktop", "2025-04-11T23:30:00Z"),
                           deviceJson("h-3", "Phone", "2025-05-01T08:00:00Z")});
    routeBackend();
  }
  void TearDown() override {
    for (const auto& gate : {profileGate, listGate, deleteGate, codeGate, changeGate}) {
      if (gate) gate->open();
    }
    PageUiFixture::TearDown();
  }

  void routeBackend() {
    backend.addAccount(kAnn, kAnnPassword, "user-ann");
    backend.route("GET", "/me", [this](const Backend::Request&, const Backend::Params&) {
      if (profileFails) return Backend::envelope(500, "profile service down", nullptr, 500);
      auto reply = Backend::envelope(200, "ok", Json{{"id", "user-ann"}, {"uuid", "u-ann"}, {"username", "ann"}, {"email", email}});
      if (profileGate) reply.after(profileGate);
      return reply;
    });
    backend.route("GET", "/subscription", [](const Backend::Request&, const Backend::Params&) {
      return Backend::envelope(200, "ok", Json{{"status", "ACTIVE"}, {"daysRemaining", 30}});
    });
    backend.route("GET", "/devices", [this](const Backend::Request&, const Backend::Params&) {
      auto reply = listFails ? Backend::envelope(500, "device service down", nullptr, 500)
                             : Backend::envelope(200, "ok", Json{{"devices", devices}});
      if (listGate) reply.after(listGate);
      return reply;
    });
    backend.route("POST", "/devices/delete", [this](const Backend::Request& r, const Backend::Params&) {
      const auto hwid = r.json().value("hwid", "");
      if (deleteRefused) return Backend::error(400, "BAD_REQUEST", "cannot delete");
      // Deleting this device revokes it at the backend.
      if (r.header("X-HWID") == hwid) backend.revokeDevice(hwid);
      auto reply = Backend::envelope(200, "ok", Json{{"success", true}});
      if (deleteGate) reply.after(deleteGate);
      return reply;
    });
    for (const char* path : {"/send-change-email-code", "/send-change-password-code"}) {
      backend.route("POST", path, [this](const Backend::Request&, const Backend::Params&) {
        auto reply = Backend::envelope(200, "ok", Json{{"success", true}});
        if (codeGate) reply.after(codeGate);
        return reply;
      });
    }
    backend.route("POST", "/change-email", [this](const Backend::Request& r, const Backend::Params&) {
      if (r.json().value("verificationCode", "") != "123456") {
        return Backend::envelope(400, "Invalid verification code");
      }
      email = r.json().value("newEmail", "");
      return Backend::envelope(200, "ok", Json{{"success", true}});
    });
  }

  // The program's start up to the sign-in page, then a sign-in by taps.
  void startSignedIn() {
    if (language != "en") chooseLanguage(language);
    launch(programOptions());
    ASSERT_TRUE(shows("loginScreen"));
    typeInto("emailField", QString::fromLatin1(kAnn));
    typeInto("passwordField", QString::fromLatin1(kAnnPassword));
    scene->click(QStringLiteral("signInButton"));
    ASSERT_TRUE(shows("homeScreen"));
  }
  // The settings hub is another page's; its account entry pushes the account page.
  void openAccount() {
    auto shell = talpex::testkit::UiApp::instance().context().shell().lock();
    ASSERT_TRUE(shell);
    onLoop(*engine, [&] {
      shell->navigator().push(talpex::RootNavigator::Pages::settings);
      shell->navigator().push(talpex::RootNavigator::Pages::account);
      return true;
    });
    ASSERT_TRUE(shows("accountScreen"));
  }
  // The account page, its settings, then the page behind `entry`.
  void openFromAccountSettings(const char* entry, const char* screen) {
    ASSERT_NO_FATAL_FAILURE(openAccount());
    scene->click(QStringLiteral("accountSettingsEntry"));
    ASSERT_TRUE(shows("accountSettingsScreen"));
    scene->click(QString::fromLatin1(entry));
    ASSERT_TRUE(shows(screen));
  }
  bool pressBack() {
    auto shell = talpex::testkit::UiApp::instance().context().shell().lock();
    return onLoop(*engine, [&] {
      shell->navigator().pop();
      return true;
    });
  }

  // Shown and laid out: a drawn frame polishes a page that was just pushed,
  // so that a tap lands where its items are.
  bool shows(const char* name, std::chrono::milliseconds limit = 10s) {
    if (!QTest::qWaitFor([&] { return scene->shows(QString::fromLatin1(name)); }, static_cast<int>(limit.count()))) {
      return false;
    }
    scene->grab();
    return true;
  }
  bool gone(const char* name) {
    return QTest::qWaitFor([&] { return !scene->shows(QString::fromLatin1(name)); }, 10000);
  }
  bool shownText(const char* name, const std::string& text) {
    return QTest::qWaitFor([&] { return scene->item(QString::fromLatin1(name)).property("text").toString().toStdString() == text; },
                           10000);
  }
  void typeInto(const char* field, const QString& text) {
    scene->click(QString::fromLatin1(field));
    for (const QChar c : text) QTest::keyClick(&scene->window(), c.toLatin1());
  }
  // What the field holds replaced by `text`, as a user selects it all and types.
  void replaceIn(const char* field, const QString& text) {
    scene->click(QString::fromLatin1(field));
    QTest::keyClick(&scene->window(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&scene->window(), Qt::Key_Backspace);
    for (const QChar c : text) QTest::keyClick(&scene->window(), c.toLatin1());
  }
  // Whether the named item lies wholly inside the named view's box.
  bool inView(const char* name, const char* view) {
    const auto& it = scene->item(QString::fromLatin1(name));
    const auto& box = scene->item(QString::fromLatin1(view));
    return box.mapRectToScene(QRectF(0, 0, box.width(), box.height()))
        .contains(it.mapRectToScene(QRectF(0, 0, it.width(), it.height())));
  }
  // Scrolls the form to its end, where the confirm button is.
  void scrollToEnd(const char* form) {
    auto& flick = scene->item(QString::fromLatin1(form));
    const qreal end = flick.property("contentHeight").toReal() - flick.height();
    flick.setProperty("contentY", std::max<qreal>(0, end));
    scene->grab();
  }
  bool enabled(const char* name) {
    return QTest::qWaitFor([&] { return scene->item(QString::fromLatin1(name)).isEnabled(); }, 10000);
  }
  // The English tests check every language and picture the main states in
  // all ten; the runs in other languages check their own.
  void save(const char* state, bool main = false) {
    using talpex::testkit::screenshot_writer::Pictures;
    const bool english = language == "en";
    picture(language, state, {.pictures = main && english ? Pictures::allLanguages : Pictures::own, .walk = english});
  }
  QQuickItem& child(const char* parent, const char* name) {
    auto* found = scene->item(QString::fromLatin1(parent)).findChild<QQuickItem*>(QString::fromLatin1(name));
    if (found == nullptr) throw std::runtime_error(std::string("no ") + name + " in " + parent);
    return *found;
  }
  void clickItem(QQuickItem& item) {
    QTest::mouseClick(&scene->window(), Qt::LeftButton, {},
                      item.mapToScene(QPointF(item.width() / 2, item.height() / 2)).toPoint());
  }
  talpex::DeviceListModel& devicesModel() {
    auto* found = scene->item(QStringLiteral("deviceManagementScreen")).findChild<talpex::DeviceListModel*>();
    if (found == nullptr) throw std::runtime_error("no DeviceListModel");
    return *found;
  }
  // Whether any pixel of the named item's rectangle is exactly `colour`.
  bool drawsColour(const QImage& image, const char* name, const QColor& colour) {
    auto& item = scene->item(QString::fromLatin1(name));
    const QRect r = item.mapRectToScene(QRectF(0, 0, item.width(), item.height())).toRect();
    for (int y = r.top(); y <= r.bottom(); ++y) {
      for (int x = r.left(); x <= r.right(); ++x) {
        if (image.pixelColor(x, y) == colour) return true;
      }
    }
    return false;
  }
  QColor toastColour(const QImage& image) {
    auto& toast = scene->item(QStringLiteral("deviceToast"));
    return image.pixelColor(toast.mapToScene(QPointF(6, toast.height() / 2)).toPoint());
  }
  std::string ownHwid() {
    for (const auto& r : backend.requests()) {
      if (auto h = r.header("X-HWID")) return *h;
    }
    return {};
  }

  // Each screen once, in the language of the test: account, account
  // settings and its card, the list and its card, both forms.
  void walkEachScreen();

  std::string email = kAnn;
  Json devices;
  bool listFails = false;
  std::atomic<bool> profileFails{false};
  bool deleteRefused = false;
  std::shared_ptr<Backend::Gate> profileGate, listGate, deleteGate, codeGate, changeGate;
};

void AccountScreensUiTest::walkEachScreen() {
  startSignedIn();
  openAccount();
  ASSERT_TRUE(shownText("accountEmail", kAnn));
  save("account");
  scene->click(QStringLiteral("accountSettingsEntry"));
  ASSERT_TRUE(shows("accountSettingsScreen"));
  save("account-settings");
  scene->click(QStringLiteral("logoutEntry"));
  ASSERT_TRUE(shows("logoutOverlay"));
  save("account-logout-confirm");
  scene->click(QStringLiteral("confirmCancel"));
  ASSERT_TRUE(gone("logoutOverlay"));

  scene->click(QStringLiteral("devicesEntry"));
  ASSERT_TRUE(shows("devicesList"));
  save("devices-list");
  clickItem(child("deviceRow1", "deviceDelete"));
  ASSERT_TRUE(shows("deleteOverlay"));
  save("devices-confirm");
  clickItem(child("deleteOverlay", "confirmCancel"));
  ASSERT_TRUE(gone("deleteOverlay"));
  pressBack();
  ASSERT_TRUE(gone("deviceManagementScreen"));

  scene->click(QStringLiteral("changeEmailEntry"));
  ASSERT_TRUE(shows("changeEmailScreen"));
  ASSERT_TRUE(shownText("currentEmailText", kAnn));
  save("change-email-empty");
  pressBack();
  ASSERT_TRUE(gone("changeEmailScreen"));

  scene->click(QStringLiteral("changePasswordEntry"));
  ASSERT_TRUE(shows("changePasswordScreen"));
  typeInto("currentPasswordFieldInput", QStringLiteral("old-pass"));
  typeInto("newPasswordFieldInput", QStringLiteral("abc"));
  typeInto("confirmPasswordFieldInput", QStringLiteral("abd"));
  typeInto("passwordCodeFieldInput", QStringLiteral("123456"));
  ASSERT_TRUE(enabled("passwordConfirm"));
  scrollToEnd("changePasswordForm");
  scene->click(QStringLiteral("passwordConfirm"));
  ASSERT_TRUE(shows("changePasswordError"));
  save("change-password-error");
}

// Road 1 and every state of the device list, in English.
TEST_F(AccountScreensUiTest, TheAccountTreeAndEveryDeviceListState) {
  // Signed in without a profile (its request failed), then the account
  // page's own request for it is held.
  profileFails = true;
  startSignedIn();
  profileFails = false;
  profileGate = std::make_shared<Backend::Gate>();
  openAccount();
  // The background check's profile is held: dashes, then the address.
  ASSERT_TRUE(shownText("accountEmail", "--"));
  save("account-no-profile");
  profileGate->open();
  ASSERT_TRUE(shownText("accountEmail", kAnn));
  save("account", true);

  scene->click(QStringLiteral("accountSettingsEntry"));
  ASSERT_TRUE(shows("accountSettingsScreen"));
  save("account-settings", true);
  const QImage settings = scene->grab();
  EXPECT_TRUE(drawsColour(settings, "logoutEntryLabel", QColor("#FF7675")));
  EXPECT_TRUE(drawsColour(settings, "logoutEntryGlyph", QColor("#FF7675")));
  scene->click(QStringLiteral("logoutEntry"));
  ASSERT_TRUE(shows("logoutOverlay"));
  EXPECT_EQ(scene->item(QStringLiteral("logoutCard")).width(), 240);
  save("account-logout-confirm");
  scene->click(QStringLiteral("confirmCancel"));
  ASSERT_TRUE(gone("logoutOverlay"));

  // The list: held, failed, retried, empty, three rows.
  listGate = std::make_shared<Backend::Gate>();
  listFails = true;
  scene->click(QStringLiteral("devicesEntry"));
  ASSERT_TRUE(shows("devicesLoading"));
  save("devices-loading");
  listGate->open();
  ASSERT_TRUE(shows("devicesError"));
  save("devices-error");
  listFails = false;
  const Json three = devices;
  devices = Json::array();
  scene->click(QStringLiteral("devicesRetry"));
  ASSERT_TRUE(shows("devicesEmpty"));
  save("devices-empty");
  pressBack();
  ASSERT_TRUE(gone("deviceManagementScreen"));
  devices = three;
  scene->click(QStringLiteral("devicesEntry"));
  ASSERT_TRUE(shows("devicesList"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return devicesModel().snapshot().rows->size() == 3; }, 10000));
  scene->grab();
  EXPECT_EQ(child("deviceRow0", "deviceDate").property("text").toString(), QStringLiteral("2025-03-07"));
  save("devices-list", true);

  // Delete the second: the card names it, its ring shows, the row goes, the green toast shows.
  clickItem(child("deviceRow1", "deviceDelete"));
  ASSERT_TRUE(shows("deleteOverlay"));
  EXPECT_NE(child("deleteOverlay", "confirmMessage").property("text").toString().indexOf(QStringLiteral("Home desktop")),
            -1);
  save("devices-confirm");
  deleteGate = std::make_shared<Backend::Gate>();
  clickItem(child("deleteOverlay", "confirmAction"));
  ASSERT_TRUE(gone("deleteOverlay"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return child("deviceRow1", "deviceDeleting").isVisible(); }, 10000));
  save("devices-deleting");
  deleteGate->open();
  ASSERT_TRUE(shows("deviceToast"));
  EXPECT_EQ(devicesModel().snapshot().rows->size(), 2u);
  EXPECT_EQ(toastColour(scene->grab()), QColor("#10B981"));
  save("devices-toast-ok");
  ASSERT_TRUE(gone("deviceToast")) << "gone after 2 s";

  deleteRefused = true;
  clickItem(child("deviceRow0", "deviceDelete"));
  ASSERT_TRUE(shows("deleteOverlay"));
  clickItem(child("deleteOverlay", "confirmAction"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return devicesModel().toastIsError(); }, 10000));
  EXPECT_EQ(toastColour(scene->grab()), QColor("#FF7675"));
  save("devices-toast-error");
  EXPECT_EQ(devicesModel().snapshot().rows->size(), 2u);
  EXPECT_EQ(backend.count("GET", "/devices"), 3);
}

TEST_F(AccountScreensUiTest, ADeviceNameWithMarkupIsDrawnAsTyped) {
  // Names come from other devices: a tag in one is text, never styling, and
  // an image in one is never fetched.
  talpex::testkit::UiApp::instance();
  talpex::testkit::LoopbackProbe probe;
  const QString name = probe.boldTag() + probe.imageTag();
  devices = Json::array({deviceJson("h-1", "Laptop", "2025-03-07T10:00:00Z"),
                         deviceJson("h-2", "<b>Laptop</b>", "2025-04-11T23:30:00Z"),
                         deviceJson("h-3", name.toStdString(), "2025-05-01T08:00:00Z")});
  startSignedIn();
  ASSERT_NO_FATAL_FAILURE(openFromAccountSettings("devicesEntry", "devicesList"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return devicesModel().snapshot().rows->size() == 3; }, 10000));
  scene->grab();
  const qreal plain = child("deviceRow0", "deviceName").property("contentWidth").toReal();
  const qreal marked = child("deviceRow1", "deviceName").property("contentWidth").toReal();
  // Read as markup it would be the same word in bold, barely wider.
  EXPECT_GT(marked, 1.5 * plain) << plain << " " << marked;
  EXPECT_EQ(child("deviceRow2", "deviceName").property("text").toString(), name);

  // The delete card names the device in its message, as typed.
  clickItem(child("deviceRow2", "deviceDelete"));
  ASSERT_TRUE(shows("deleteOverlay"));
  scene->grab();
  EXPECT_TRUE(child("deleteOverlay", "confirmMessage").property("text").toString().contains(name));
  for (const char* part : {"confirmTitle", "confirmMessage"}) {
    EXPECT_EQ(child("deleteOverlay", part).property("textFormat").toInt(), Qt::PlainText) << part;
  }
  EXPECT_EQ(probe.connectionsAfter(), 0);
}

// Road 2: the e-mail change, its countdown, a refused code, then the new address.
TEST_F(AccountScreensUiTest, ChangeTheEmailAddress) {
  startSignedIn();
  ASSERT_NO_FATAL_FAILURE(openFromAccountSettings("changeEmailEntry", "changeEmailScreen"));
  ASSERT_TRUE(shownText("currentEmailText", kAnn));
  // A short address stays whole in every language: the label gives way.
  for (const std::string& l : talpex::testkit::screenshot_writer::languages()) {
    switchLanguage(l);
    scene->grab();
    EXPECT_FALSE(scene->item(QStringLiteral("currentEmailText")).property("truncated").toBool()) << l;
  }
  switchLanguage(language);
  EXPECT_FALSE(scene->item(QStringLiteral("emailSendCode")).isEnabled());
  EXPECT_FALSE(scene->item(QStringLiteral("emailConfirm")).isEnabled());
  save("change-email-empty", true);

  typeInto("newEmailFieldInput", QStringLiteral("new@example.com"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return scene->item(QStringLiteral("emailSendCode")).isEnabled(); }, 10000));
  scene->click(QStringLiteral("emailSendCode"));
  ASSERT_TRUE(shows("changeEmailNotice"));
  ASSERT_TRUE(shownText("sendCodeLabel", "60s"));
  EXPECT_FALSE(scene->item(QStringLiteral("emailSendCode")).isEnabled());
  save("change-email-countdown");
  save("change-email-notice");

  typeInto("emailCodeFieldInput", QStringLiteral("999999"));
  ASSERT_TRUE(enabled("emailConfirm"));
  scrollToEnd("changeEmailForm");
  scene->click(QStringLiteral("emailConfirm"));
  ASSERT_TRUE(shows("changeEmailError"));
  EXPECT_FALSE(scene->shows(QStringLiteral("changeEmailNotice"))) << "an error hides the notice";
  ASSERT_TRUE(shownText("changeEmailErrorText", text("errorCodeInvalid")));
  save("change-email-error");

  replaceIn("emailCodeFieldInput", QStringLiteral("123456"));
  // The field was empty a moment: the button is clicked once the page's
  // state after the typing is back (a loaded machine may lag behind).
  ASSERT_TRUE(enabled("emailConfirm"));
  scrollToEnd("changeEmailForm");
  scene->click(QStringLiteral("emailConfirm"));
  ASSERT_TRUE(gone("changeEmailScreen"));
  ASSERT_TRUE(shows("accountSettingsScreen"));
  ASSERT_TRUE(shows("transientMessage"));
  EXPECT_EQ(scene->item(QStringLiteral("transientMessageText")).property("text").toString().toStdString(),
            text("successEmailChanged"));
  pressBack();
  ASSERT_TRUE(shownText("accountEmail", "new@example.com"));
}

// Road 3: the password change's three errors in turn, the held change, a success.
TEST_F(AccountScreensUiTest, ChangeThePasswordThroughItsErrors) {
  startSignedIn();
  ASSERT_NO_FATAL_FAILURE(openFromAccountSettings("changePasswordEntry", "changePasswordScreen"));
  EXPECT_TRUE(enabled("passwordSendCode")) << "whatever the inputs hold";
  // The eyes take the pointing hand.
  for (const char* eye : {"currentPasswordEye", "newPasswordEye", "confirmPasswordEye"}) {
    QTest::mouseMove(&scene->window(), scene->centreOf(QString::fromLatin1(eye)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return scene->window().cursor().shape() == Qt::PointingHandCursor; }, 2000))
        << eye;
    QTest::mouseMove(&scene->window(), QPoint(5, 5));
  }
  // The hints, whole in every language (pictured in the longest).
  talpex::testkit::screenshot_writer::save(*scene, language, "change-password-empty", {.also = {"de", "fr", "ru"}});

  const auto confirmWith = [&](const char* next, const char* confirm, const char* error) {
    replaceIn("newPasswordFieldInput", QString::fromUtf8(next));
    replaceIn("confirmPasswordFieldInput", QString::fromUtf8(confirm));
    // The fields were empty a moment: the button is clicked once the page's
    // state after the typing is back (a loaded machine may lag behind).
    ASSERT_TRUE(enabled("passwordConfirm")) << error;
    scrollToEnd("changePasswordForm");
    scene->click(QStringLiteral("passwordConfirm"));
    ASSERT_TRUE(shownText("changePasswordErrorText", text(error))) << error;
    // The message is brought into view, also when it is the last one again;
    // the button stays a scroll away, the scroll bar saying so.
    ASSERT_TRUE(QTest::qWaitFor([&] { return inView("changePasswordError", "changePasswordForm"); }, 2000)) << error;
    if (!inView("passwordConfirm", "changePasswordForm")) {
      EXPECT_TRUE(scene->shows(QStringLiteral("changePasswordScrollBar"))) << error;
      scene->grab();  // the form's height after the message's lines
      scrollToEnd("changePasswordForm");
      EXPECT_TRUE(inView("passwordConfirm", "changePasswordForm")) << error;
    }
  };
  typeInto("currentPasswordFieldInput", QString::fromLatin1(kAnnPassword));
  typeInto("passwordCodeFieldInput", QStringLiteral("123456"));
  typeInto("newPasswordFieldInput", QStringLiteral("x"));
  typeInto("confirmPasswordFieldInput", QStringLiteral("x"));
  // Pictured once the typing reached the page's state: Confirm enabled.
  ASSERT_TRUE(enabled("passwordConfirm"));
  save("change-password-filled", true);
  confirmWith("abcde", "zzzzz", "errorNewPasswordMinLength");
  save("change-password-error");
  confirmWith("abcdf", "zzzzz", "errorNewPasswordMinLength");
  confirmWith("abcdef", "abcdeg", "errorNewPasswordMismatch");
  confirmWith(kAnnPassword, kAnnPassword, "errorNewPasswordSameAsOld");
  scene->click(QStringLiteral("currentPasswordEye"));
  EXPECT_EQ(scene->item(QStringLiteral("currentPasswordFieldInput")).property("echoMode").toInt(), 0);

  // The fake's own /change-password, held until the ring has been seen.
  changeGate = std::make_shared<Backend::Gate>();
  backend.queue("POST", "/change-password", Backend::envelope(200, "ok", Json{{"success", true}}).after(changeGate));
  replaceIn("newPasswordFieldInput", QStringLiteral("new-pass"));
  replaceIn("confirmPasswordFieldInput", QStringLiteral("new-pass"));
  ASSERT_TRUE(enabled("passwordConfirm"));
  scrollToEnd("changePasswordForm");
  scene->click(QStringLiteral("passwordConfirm"));
  ASSERT_TRUE(QTest::qWaitFor([&] {
    auto* model = scene->item(QStringLiteral("changePasswordScreen")).findChild<talpex::ChangePasswordScreenModel*>();
    return model && model->submitting();
  }, 10000));
  EXPECT_FALSE(scene->item(QStringLiteral("currentPasswordFieldInput")).isEnabled());
  save("change-password-submitting");
  changeGate->open();
  ASSERT_TRUE(gone("changePasswordScreen"));
  ASSERT_TRUE(shows("transientMessage"));
  EXPECT_EQ(scene->item(QStringLiteral("transientMessageText")).property("text").toString().toStdString(),
            text("successPasswordChanged"));
}

// Back pressed while the change's answer arrives: the answer reached the
// engine (its message and its close are on their way to the window) just
// before the back press took the page away. Only the password page goes, and
// the message of a page already gone is not shown.
TEST_F(AccountScreensUiTest, BackPressedAsTheAnswerArrivesClosesOnlyThatPageAndSaysNothing) {
  startSignedIn();
  ASSERT_NO_FATAL_FAILURE(openFromAccountSettings("changePasswordEntry", "changePasswordScreen"));
  const int depth = this->depth();
  changeGate = std::make_shared<Backend::Gate>();
  backend.queue("POST", "/change-password", Backend::envelope(200, "ok", Json{{"success", true}}).after(changeGate));
  typeInto("currentPasswordFieldInput", QString::fromLatin1(kAnnPassword));
  typeInto("passwordCodeFieldInput", QStringLiteral("123456"));
  typeInto("newPasswordFieldInput", QStringLiteral("new-pass"));
  typeInto("confirmPasswordFieldInput", QStringLiteral("new-pass"));
  scrollToEnd("changePasswordForm");
  ASSERT_TRUE(enabled("passwordConfirm"));
  scene->click(QStringLiteral("passwordConfirm"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return backend.count("POST", "/change-password") == 1; }, 10000))
      << (scene->shows(QStringLiteral("changePasswordErrorText"))
              ? scene->item(QStringLiteral("changePasswordErrorText")).property("text").toString().toStdString()
              : std::string("no error shown"));

  changeGate->open();
  // Without turning the window's loop: what the engine sends waits there.
  auto& state = engine->state();
  ASSERT_TRUE(eventually(*engine, [&] {
    return state.auth()->state().get().successMessage() == std::optional<std::string>("Password changed successfully");
  }));
  ASSERT_TRUE(onLoop(*engine, [] { return true; }));
  // The back press is handled at once; the engine's message and close come after it.
  clickItem(child("changePasswordScreen", "backButton"));
  // What the engine posted to the window before the press is delivered
  // before this, posted after it.
  bool delivered = false;
  QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { delivered = true; }, Qt::QueuedConnection);
  ASSERT_TRUE(QTest::qWaitFor([&] { return delivered; }, 10000));
  EXPECT_TRUE(gone("changePasswordScreen"));
  EXPECT_TRUE(scene->shows(QStringLiteral("accountSettingsScreen")));
  EXPECT_EQ(this->depth(), depth - 1);
  EXPECT_FALSE(scene->shows(QStringLiteral("transientMessage")));
}

// Road 4: the sign-out leaves the sign-in page alone; back does nothing there.
TEST_F(AccountScreensUiTest, SignOutLeavesOnlyTheSignInPage) {
  startSignedIn();
  ASSERT_NO_FATAL_FAILURE(openFromAccountSettings("logoutEntry", "logoutOverlay"));
  scene->click(QStringLiteral("confirmAction"));
  // The road's stop waits for the absent worker's socket (15 s).
  ASSERT_TRUE(shows("loginScreen", 40s));
  EXPECT_EQ(scene->item(QStringLiteral("pages")).property("depth").toInt(), 1);
  pressBack();
  QTest::qWait(100);
  EXPECT_TRUE(scene->shows(QStringLiteral("loginScreen")));
  EXPECT_FALSE(onLoop(*engine, [this] { return engine->state().auth()->state().get().isAuthenticated(); }));
}

// Road 5: deleting this device; the next request meets the revocation.
TEST_F(AccountScreensUiTest, DeletingThisDeviceEndsInTheRevokeRoad) {
  startSignedIn();
  const std::string hwid = ownHwid();
  ASSERT_FALSE(hwid.empty());
  devices.push_back(deviceJson(hwid, "This computer", "2025-06-01T09:00:00Z"));
  ASSERT_NO_FATAL_FAILURE(openFromAccountSettings("devicesEntry", "deviceManagementScreen"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return devicesModel().snapshot().rows->size() == 4; }, 10000));
  clickItem(child("deviceRow3", "deviceDelete"));
  ASSERT_TRUE(shows("deleteOverlay"));
  clickItem(child("deleteOverlay", "confirmAction"));
  // The road's stop waits for the absent worker's socket (15 s).
  ASSERT_TRUE(shows("loginScreen", 40s));
  ASSERT_TRUE(shows("loginToast"));
  EXPECT_EQ(scene->item(QStringLiteral("toastText")).property("text").toString().toStdString(),
            text("errorDeviceRevoked"));
}

TEST_F(AccountScreensUiTest, EachScreenInThai) {
  language = "th";
  walkEachScreen();
}

TEST_F(AccountScreensUiTest, EachScreenInTraditionalChinese) {
  language = "zh_TW";
  walkEachScreen();
}

TEST_F(AccountScreensUiTest, EachScreenInGerman) {
  language = "de";
  walkEachScreen();
}

TEST_F(AccountScreensUiTest, EachScreenInFrench) {
  language = "fr";
  walkEachScreen();
}

TEST_F(AccountScreensUiTest, EachScreenInRussian) {
  language = "ru";
  walkEachScreen();
}

}  // namespace account_screens_uitest
