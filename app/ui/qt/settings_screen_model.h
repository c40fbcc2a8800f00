#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "app/ui/qt/controller_link.h"
#include "app/ui/settings/settings_controller.h"

namespace talpex {

// The settings hub's page state for QML: the traffic card as a map (see
// cardOf) and the quit confirmation, and the hub's intents, posted in order.
class SettingsScreenModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(QVariantMap card READ card NOTIFY changed)
  Q_PROPERTY(bool quitConfirm READ quitConfirm NOTIFY changed)

 public:
  explicit SettingsScreenModel(QObject* parent = nullptr) : QObject(parent) {}

  void classBegin() override {}
  void componentComplete() override;

  // A snapshot as the controller would publish it (tests and screenshots).
  void show(const SettingsSnapshot& snapshot) { _apply(snapshot); }
  const SettingsSnapshot& snapshot() const { return _s; }

  QVariantMap card() const { return _card; }
  bool quitConfirm() const { return _s.quitConfirm; }

  Q_INVOKABLE void openGeneral();
  Q_INVOKABLE void openAccount();
  Q_INVOKABLE void tapCard();
  Q_INVOKABLE void renew();
  Q_INVOKABLE void quit();
  Q_INVOKABLE void cancelQuit();
  Q_INVOKABLE void confirmQuit();

  // {kind: "expired"|"empty"|"usage", titleKey, titleRed, failed, resetText,
  // resetPlace: "none"|"title"|"value", figure, limitText, valueColor,
  // barColor, hasBar, fraction, footer, deviceIcon, devices, accessibleLabel}.
  static QVariantMap cardOf(const TrafficCardView& view);

 signals:
  void changed();

 private:
  void _apply(const SettingsSnapshot& snapshot);

  SettingsSnapshot _s;
  QVariantMap _card = cardOf(TrafficCardView{});
  ControllerLink<SettingsController> _link;
};

}  // namespace talpex
