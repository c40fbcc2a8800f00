/*
 * Holds the latest sign-in snapshot for QML to read through getters, while user actions are posted
 * to the controller as small closures. componentComplete() opens the link and builds the
 * controller's options; snapshots that come back go through _apply(), which replaces the whole
 * copy before it signals. The fill revision ties the two directions together: it arrives with a
 * snapshot and goes back with each text edit.
 */
#include "app/ui/qt/login_screen_model.h"

#include <QPointer>

#include <memory>
#include <string>
#include <utility>

#include "app/ui/frame/site_pages.h"
#include "app/ui/qt/ui_text_variant.h"

namespace talpex {

void LoginScreenModel::componentComplete() {
  QPointer<LoginScreenModel> self(this);
  // The message is copied while this call runs, so the creator needs nothing of the model itself.
  _link.open(
      [message = _message.toStdString()](AppShell& shell) {
        LoginController::Options o;
        o.state = &shell.engine().state();
        o.navigator = &shell.navigator();
        o.site = std::make_shared<SitePages>(*shell.native().urlLauncher);
        o.console = shell.engine().console();
        o.message = message;
        return LoginController::create(std::move(o));
      },
      LoginPageProjection{},
      [self](const LoginSnapshot& snapshot) {
        if (self) self->_apply(snapshot);
      });
}

void LoginScreenModel::firstFrame() {
  _link.post([](LoginController& c) { c.firstFrame(); });
}

QVariantMap LoginScreenModel::toast() const { return _s.toast ? ui_text_variant::of(*_s.toast) : QVariantMap{}; }

QString LoginScreenModel::updateVersion() const {
  return _s.pendingUpdate ? QString::fromStdString(_s.pendingUpdate->version) : QString();
}

QVariantMap LoginScreenModel::deviceLimitMessage() const {
  return _s.deviceLimitMessage ? ui_text_variant::of(*_s.deviceLimitMessage) : QVariantMap{};
}

void LoginScreenModel::editEmail(const QString& text) {
  // The revision is taken at the edit, not when the closure runs: an edit made at revision 3 still
  // carries 3 if a snapshot with 4 arrives before the controller handles it.
  _link.post([text = text.toStdString(), rev = _s.fillRevision](LoginController& c) { c.editEmail(text, rev); });
}

void LoginScreenModel::editPassword(const QString& text) {
  _link.post([text = text.toStdString(), rev = _s.fillRevision](LoginController& c) { c.editPassword(text, rev); });
}

void LoginScreenModel::setRememberMe(bool on) {
  _link.post([on](LoginController& c) { c.setRememberMe(on); });
}

void LoginScreenModel::setAutoLogin(bool on) {
  _link.post([on](LoginController& c) { c.setAutoLogin(on); });
}

void LoginScreenModel::signIn() {
  _link.post([](LoginController& c) { c.signIn(); });
}

void LoginScreenModel::dismissDeviceLimit() {
  _link.post([](LoginController& c) { c.dismissDeviceLimit(); });
}

void LoginScreenModel::updateLater() {
  _link.post([](LoginController& c) { c.updateLater(); });
}

void LoginScreenModel::updateNow() {
  _link.post([](LoginController& c) { c.updateNow(); });
}

QVariantMap LoginScreenModel::updateStatusText() const {
  return _s.updateDialog.statusText ? ui_text_variant::of(*_s.updateDialog.statusText) : QVariantMap{};
}

void LoginScreenModel::openRegister() {
  _link.post([](LoginController& c) { c.openRegister(); });
}

void LoginScreenModel::openForgotPassword() {
  _link.post([](LoginController& c) { c.openForgotPassword(); });
}

void LoginScreenModel::_apply(const LoginSnapshot& snapshot) {
  // Compared before the copy is overwritten, as afterwards both sides would be equal and no fill
  // would be noticed.
  const bool fill = snapshot.fillRevision != _s.fillRevision;
  _s = snapshot;
  emit changed();
  // Emitted after the copy, so a handler that reads the email and password gets this fill's
  // values.
  if (fill) emit filled();
}

}  // namespace talpex
