#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "app/ui/home/home_controller.h"
#include "app/ui/qt/controller_link.h"
#include "app/ui/qt/row_list.h"

namespace talpex {

// The home screen's page state for QML: copies of the controller's snapshot,
// in groups that change apart (the tunnel, the selector and its rows, the
// traffic card, the footer and the menu, the overlays), and its intents,
// posted in order. Texts are snapshot texts for Texts.resolve; flags are
// image addresses. The controller starts when the page is complete and ends
// with the page.
class HomeScreenModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  // QML names every value with its enum (HomeScreenModel.Status.Error).
  Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")

  Q_PROPERTY(Status status READ status NOTIFY tunnelChanged)
  Q_PROPERTY(bool on READ on NOTIFY tunnelChanged)
  Q_PROPERTY(bool blocked READ blocked NOTIFY tunnelChanged)

  Q_PROPERTY(SelectorState selectorState READ selectorState NOTIFY selectorChanged)
  Q_PROPERTY(QString nodeName READ nodeName NOTIFY selectorChanged)
  Q_PROPERTY(QString nodeFlag READ nodeFlag NOTIFY selectorChanged)
  // Roles nodeId, name, flag (an image address), current.
  Q_PROPERTY(QAbstractListModel* nodes READ nodes CONSTANT)

  Q_PROPERTY(QString uploadNumber READ uploadNumber NOTIFY trafficChanged)
  Q_PROPERTY(QString uploadUnit READ uploadUnit NOTIFY trafficChanged)
  Q_PROPERTY(QString downloadNumber READ downloadNumber NOTIFY trafficChanged)
  Q_PROPERTY(QString downloadUnit READ downloadUnit NOTIFY trafficChanged)
  // Grows with every sample: the chart repaints then.
  Q_PROPERTY(int historyRevision READ historyRevision NOTIFY trafficChanged)

  Q_PROPERTY(QVariantMap remaining READ remaining NOTIFY footerChanged)
  Q_PROPERTY(bool expired READ expired NOTIFY footerChanged)
  Q_PROPERTY(ChipLook chipLook READ chipLook NOTIFY footerChanged)
  Q_PROPERTY(QVariantMap chipText READ chipText NOTIFY footerChanged)
  // Empty without a tooltip.
  Q_PROPERTY(QVariantMap chipTooltip READ chipTooltip NOTIFY footerChanged)
  Q_PROPERTY(bool hasChipTooltip READ hasChipTooltip NOTIFY footerChanged)
  // Roles value, label (a snapshot text), selectable, selected.
  Q_PROPERTY(QAbstractListModel* menu READ menu CONSTANT)

  // The header's announcement button: shown, and with its dot.
  Q_PROPERTY(bool announcementVisible READ announcementVisible NOTIFY headerChanged)
  Q_PROPERTY(bool announcementUnread READ announcementUnread NOTIFY headerChanged)

  Q_PROPERTY(bool hasUpdate READ hasUpdate NOTIFY overlaysChanged)
  Q_PROPERTY(QString updateVersion READ updateVersion NOTIFY overlaysChanged)
  Q_PROPERTY(bool updateForced READ updateForced NOTIFY overlaysChanged)
  Q_PROPERTY(QString updateLog READ updateLog NOTIFY overlaysChanged)
  Q_PROPERTY(QString updateReleaseDate READ updateReleaseDate NOTIFY overlaysChanged)
  Q_PROPERTY(bool updateDownloading READ updateDownloading NOTIFY overlaysChanged)
  Q_PROPERTY(double updateProgress READ updateProgress NOTIFY overlaysChanged)
  // Empty without a line.
  Q_PROPERTY(QVariantMap updateStatusText READ updateStatusText NOTIFY overlaysChanged)
  // Empty while no device-limit card shows.
  Q_PROPERTY(QVariantMap deviceLimit READ deviceLimit NOTIFY overlaysChanged)
  Q_PROPERTY(bool hasDeviceLimit READ hasDeviceLimit NOTIFY overlaysChanged)
  Q_PROPERTY(bool blockVisible READ blockVisible NOTIFY overlaysChanged)
  // Null for the card's own title or message.
  Q_PROPERTY(QVariant blockTitle READ blockTitle NOTIFY overlaysChanged)
  Q_PROPERTY(QVariant blockMessage READ blockMessage NOTIFY overlaysChanged)
  Q_PROPERTY(bool blockRenew READ blockRenew NOTIFY overlaysChanged)
  Q_PROPERTY(bool quotaVisible READ quotaVisible NOTIFY overlaysChanged)
  // Null when the reset time is unknown.
  Q_PROPERTY(QVariant quotaResetText READ quotaResetText NOTIFY overlaysChanged)

 public:
  enum class Status { Disconnected, Connecting, Connected, Error };
  Q_ENUM(Status)
  // The node selector's faces (home_view::SelectorState).
  enum class SelectorState { Error, Loading, Select, Node };
  Q_ENUM(SelectorState)
  // The protocol chip's looks (home_view::ChipLook).
  enum class ChipLook { CompatMode, BackupRoute, TempAuto, On, Off };
  Q_ENUM(ChipLook)

  explicit HomeScreenModel(QObject* parent = nullptr) : QObject(parent) {}

  void classBegin() override {}
  void componentComplete() override;

  // A snapshot as the controller would publish it, for tests and the
  // screenshots of states the peers cannot reach; nothing is posted.
  void show(const HomeSnapshot& snapshot) { _apply(snapshot); }

  Status status() const;
  bool on() const { return _s.on; }
  bool blocked() const { return _s.blocked; }
  SelectorState selectorState() const;
  QString nodeName() const { return QString::fromStdString(_s.nodeName); }
  QString nodeFlag() const;
  RowList* nodes() { return &_nodes; }
  QString uploadNumber() const { return QString::fromStdString(_s.traffic->uploadNumber); }
  QString uploadUnit() const { return QString::fromStdString(_s.traffic->uploadUnit); }
  QString downloadNumber() const { return QString::fromStdString(_s.traffic->downloadNumber); }
  QString downloadUnit() const { return QString::fromStdString(_s.traffic->downloadUnit); }
  int historyRevision() const { return static_cast<int>(_s.traffic->revision); }
  QVariantMap remaining() const;
  bool expired() const { return _s.expired; }
  ChipLook chipLook() const;
  QVariantMap chipText() const;
  QVariantMap chipTooltip() const;
  bool hasChipTooltip() const { return _s.chipTooltip.has_value(); }
  RowList* menu() { return &_menu; }
  bool announcementVisible() const { return _s.announcementHeader.visible; }
  bool announcementUnread() const { return _s.announcementHeader.unread; }
  bool hasUpdate() const { return _s.update.has_value(); }
  QString updateVersion() const { return _s.update ? QString::fromStdString(_s.update->version) : QString(); }
  bool updateForced() const { return _s.update && _s.update->forced; }
  QString updateLog() const { return _s.update ? QString::fromStdString(_s.update->updateLog) : QString(); }
  QString updateReleaseDate() const { return _s.update ? QString::fromStdString(_s.update->releaseDate) : QString(); }
  bool updateDownloading() const { return _s.update && _s.update->dialog.downloading; }
  double updateProgress() const { return _s.update ? _s.update->dialog.progress : 0.0; }
  QVariantMap updateStatusText() const;
  QVariantMap deviceLimit() const;
  bool hasDeviceLimit() const { return _s.deviceLimit.has_value(); }
  bool blockVisible() const { return _s.block.visible; }
  QVariant blockTitle() const;
  QVariant blockMessage() const;
  bool blockRenew() const { return _s.block.renew; }
  bool quotaVisible() const { return _s.quotaVisible; }
  QVariant quotaResetText() const;

  // The chart's points ({x, y}) in a box of that size.
  Q_INVOKABLE QVariantList chartPoints(double width, double height) const;

  // Events and intents.
  Q_INVOKABLE void firstFrame();
  Q_INVOKABLE void toggle();
  // The tunnel status shown now goes with it.
  Q_INVOKABLE void selectNode(const QString& nodeId);
  Q_INVOKABLE void retryNodes();
  Q_INVOKABLE void selectProtocol(const QString& value);
  Q_INVOKABLE void dismissDeviceLimit();
  Q_INVOKABLE void dismissBlock();
  Q_INVOKABLE void dismissQuota();
  Q_INVOKABLE void renew();
  Q_INVOKABLE void showBlockAgain();
  Q_INVOKABLE void updateLater();
  Q_INVOKABLE void updateNow();
  Q_INVOKABLE void openSettings();
  // The announcement button: the announcements it shows now go with it.
  Q_INVOKABLE void openAnnouncements();

  // The last snapshot shown.
  const HomeSnapshot& snapshot() const { return _s; }

 signals:
  void tunnelChanged();
  void selectorChanged();
  void trafficChanged();
  void footerChanged();
  void overlaysChanged();
  void headerChanged();

 private:
  void _apply(const HomeSnapshot& next);

  HomeSnapshot _s;
  RowList _nodes{{"nodeId", "name", "flag", "current"}, "nodeId"};
  RowList _menu{{"value", "label", "selectable", "selected"}, "value"};
  ControllerLink<HomeController> _link;
};

}  // namespace talpex
