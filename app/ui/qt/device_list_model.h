#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "app/ui/account/device_list_controller.h"
#include "app/ui/qt/controller_link.h"
#include "app/ui/qt/row_list.h"

namespace talpex {

// The device list's state for QML: the phase, the rows (roles hwid, name, date, deleting; names as
// Texts.resolve takes them), the confirmation and the toast, and the intents.
class DeviceListModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  // QML names every value with its enum (DeviceListModel.Phase.List).
  Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")
  Q_PROPERTY(Phase phase READ phase NOTIFY changed)
  Q_PROPERTY(QVariantMap error READ error NOTIFY changed)
  Q_PROPERTY(QAbstractListModel* rows READ rows CONSTANT)
  Q_PROPERTY(bool hasConfirm READ hasConfirm NOTIFY changed)
  Q_PROPERTY(QVariantMap confirmName READ confirmName NOTIFY changed)
  Q_PROPERTY(bool hasToast READ hasToast NOTIFY changed)
  Q_PROPERTY(QVariantMap toast READ toast NOTIFY changed)
  Q_PROPERTY(bool toastIsError READ toastIsError NOTIFY changed)

 public:
  // In this order of precedence: the first load, its failure, no devices, the list.
  enum class Phase { Loading, Error, Empty, List };
  Q_ENUM(Phase)

  explicit DeviceListModel(QObject* parent = nullptr) : QObject(parent) {}

  Phase phase() const;
  QVariantMap error() const;
  RowList* rows() { return &_rows; }
  bool hasConfirm() const { return _s.confirmName.has_value(); }
  QVariantMap confirmName() const;
  bool hasToast() const { return _s.toast.has_value(); }
  QVariantMap toast() const;
  bool toastIsError() const { return _s.toast && _s.toast->kind == DeviceToast::Kind::error; }
  // The last snapshot that arrived (tests and the benchmark read it).
  const DeviceListSnapshot& snapshot() const { return _s; }

  Q_INVOKABLE void retry();
  Q_INVOKABLE void askDelete(const QString& hwid);
  Q_INVOKABLE void cancelDelete();
  Q_INVOKABLE void confirmDelete();

  void classBegin() override {}
  void componentComplete() override;

 signals:
  void changed();

 private:
  void _apply(const DeviceListSnapshot& snapshot);

  DeviceListSnapshot _s;
  RowList _rows{{"hwid", "name", "date", "deleting"}, "hwid"};
  ControllerLink<DeviceListController> _link;
};

}  // namespace talpex
