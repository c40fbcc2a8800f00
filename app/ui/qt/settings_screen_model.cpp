/*
 * Opens a settings controller through the link once QML has built the page, and turns each
 * snapshot it publishes into properties. Calls from the page go the other way as posted lambdas
 * and change nothing here; the page sees their effect when _apply() takes a later snapshot and
 * emits changed().
 */
#include "app/ui/qt/settings_screen_model.h"

#include <QColor>
#include <QPointer>

namespace talpex::settings_screen_model_internal {

// A value outside the enum's names also reads as empty; with no default label, compilers can warn
// about an unhandled enumerator.
QString kindName(TrafficCardView::Kind kind) {
  switch (kind) {
    case TrafficCardView::Kind::expired: return QStringLiteral("expired");
    case TrafficCardView::Kind::usage: return QStringLiteral("usage");
    case TrafficCardView::Kind::empty: break;
  }
  return QStringLiteral("empty");
}

QString placeName(TrafficCardView::ResetPlace place) {
  switch (place) {
    case TrafficCardView::ResetPlace::titleRow: return QStringLiteral("title");
    case TrafficCardView::ResetPlace::valueRow: return QStringLiteral("value");
    case TrafficCardView::ResetPlace::none: break;
  }
  return QStringLiteral("none");
}

// Sets the top byte to make the colour opaque: 0x112233 becomes 0xFF112233.
QColor colour(std::uint32_t rgb) { return QColor::fromRgb(static_cast<QRgb>(0xFF000000u | rgb)); }

QString text(const std::string& s) { return QString::fromStdString(s); }

}  // namespace talpex::settings_screen_model_internal

namespace talpex {

void SettingsScreenModel::componentComplete() {
  // QPointer turns null when the model is destroyed, so a snapshot delivered later is dropped.
  QPointer<SettingsScreenModel> self(this);
  _link.open([](AppShell& shell) { return SettingsController::create(SettingsParts::of(shell)); },
             [](const SettingsSnapshot& snapshot) { return snapshot; },
             [self](const SettingsSnapshot& snapshot) {
               if (self) self->_apply(snapshot);
             });
}

// An absent barFraction gives hasBar false and fraction 0, while a present 0 gives true and 0, so
// QML must read hasBar to tell them apart.
QVariantMap SettingsScreenModel::cardOf(const TrafficCardView& v) {
  using namespace settings_screen_model_internal;
  return QVariantMap{{QStringLiteral("kind"), kindName(v.kind)},
                     {QStringLiteral("titleKey"), text(v.titleKey)},
                     {QStringLiteral("titleRed"), v.titleRed},
                     {QStringLiteral("failed"), v.failed},
                     {QStringLiteral("resetText"), text(v.resetText)},
                     {QStringLiteral("resetPlace"), placeName(v.resetPlace)},
                     {QStringLiteral("figure"), text(v.figure)},
                     {QStringLiteral("limitText"), text(v.limitText)},
                     {QStringLiteral("valueColor"), colour(v.valueColor)},
                     {QStringLiteral("barColor"), colour(v.barColor)},
                     {QStringLiteral("hasBar"), v.barFraction.has_value()},
                     {QStringLiteral("fraction"), v.barFraction.value_or(0.0)},
                     {QStringLiteral("footer"), text(v.footer)},
                     {QStringLiteral("deviceIcon"), v.deviceIcon},
                     {QStringLiteral("devices"), text(v.devices)},
                     {QStringLiteral("accessibleLabel"), text(v.accessibleLabel)}};
}

void SettingsScreenModel::_apply(const SettingsSnapshot& snapshot) {
  // Compares with the old snapshot, so it must run before _s is replaced; an equal card keeps its
  // map and isn't built again.
  if (!(snapshot.card == _s.card)) _card = cardOf(snapshot.card);
  _s = snapshot;
  emit changed();
}

void SettingsScreenModel::openGeneral() {
  _link.post([](SettingsController& c) { c.openGeneral(); });
}

void SettingsScreenModel::openAccount() {
  _link.post([](SettingsController& c) { c.openAccount(); });
}

void SettingsScreenModel::tapCard() {
  _link.post([](SettingsController& c) { c.tapCard(); });
}

void SettingsScreenModel::renew() {
  _link.post([](SettingsController& c) { c.renew(); });
}

// Sets no flag here: quitConfirm() reads the last snapshot applied, so the confirmation follows
// the controller's answer.
void SettingsScreenModel::quit() {
  _link.post([](SettingsController& c) { c.quit(); });
}

void SettingsScreenModel::cancelQuit() {
  _link.post([](SettingsController& c) { c.cancelQuit(); });
}

void SettingsScreenModel::confirmQuit() {
  _link.post([](SettingsController& c) { c.confirmQuit(); });
}

}  // namespace talpex
