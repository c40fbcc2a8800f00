/*
 * Declares the QML type behind the general settings page. Its getters read one stored snapshot,
 * which _apply replaces whether it came from the controller or from show(), and its invokables
 * hand the user's actions to the controller through the link.
 */
#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "app/ui/qt/controller_link.h"
#include "app/ui/settings/general_settings_controller.h"

namespace talpex {

// The general settings' page state for QML: the switches' positions and
// the language subtitle (a snapshot text), and the page's intents. A flip
// carries the position shown.
class GeneralSettingsModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(bool launchOnStartup READ launchOnStartup NOTIFY changed)
  Q_PROPERTY(bool autoConnect READ autoConnect NOTIFY changed)
  Q_PROPERTY(bool smartRouting READ smartRouting NOTIFY changed)
  Q_PROPERTY(QVariantMap languageSubtitle READ languageSubtitle NOTIFY changed)

 public:
  explicit GeneralSettingsModel(QObject* parent = nullptr) : QObject(parent) {}

  // Required by QQmlParserStatus; the work waits for componentComplete.
  void classBegin() override {}
  void componentComplete() override;

  // Takes the same path as a live snapshot, signal included, but posts nothing to the controller.
  void show(const GeneralSettingsSnapshot& snapshot) { _apply(snapshot); }
  // The reference stays valid while the model lives, but its contents change with the next
  // snapshot.
  const GeneralSettingsSnapshot& snapshot() const { return _s; }

  bool launchOnStartup() const { return _s.launchOnStartup; }
  bool autoConnect() const { return _s.autoConnect; }
  bool smartRouting() const { return _s.smartRouting; }
  QVariantMap languageSubtitle() const;

  Q_INVOKABLE void flipLaunch();
  Q_INVOKABLE void flipAutoConnect();
  Q_INVOKABLE void flipSmartRouting();
  Q_INVOKABLE void openSiteFilter();
  Q_INVOKABLE void openLanguage();

 signals:
  // Shared by all four properties, so one changed switch makes QML read the others again too.
  void changed();

 private:
  void _apply(const GeneralSettingsSnapshot& snapshot);

  // Holds default values until the first snapshot arrives.
  GeneralSettingsSnapshot _s;
  ControllerLink<GeneralSettingsController> _link;
};

}  // namespace talpex
