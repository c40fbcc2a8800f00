/*
 * Shows the device list from controller snapshots and posts the user's choices back to the engine
 * loop. Each snapshot passes through _apply(), which rebuilds the rows only when their content
 * differs and then signals the other properties. Deletion takes separate intents, to ask and then
 * to confirm or cancel, and the page changes only through the snapshots that follow.
 */
#include "app/ui/qt/device_list_model.h"

#include <QPointer>

#include <utility>

#include "app/ui/qt/ui_text_variant.h"

namespace talpex {

void DeviceListModel::componentComplete() {
  QPointer<DeviceListModel> self(this);
  _link.open(
      [](AppShell& shell) {
        auto controller = DeviceListController::create({.state = &shell.engine().state()});
        // Runs on the engine loop before the link takes the controller's snapshot to mirror.
        controller->start();
        return controller;
      },
      [](const DeviceListSnapshot& snapshot) { return snapshot; },
      [self](const DeviceListSnapshot& snapshot) {
        if (self) self->_apply(snapshot);
      });
}

void DeviceListModel::_apply(const DeviceListSnapshot& snapshot) {
  // Must be worked out before _s is overwritten. Equal pointers settle it cheaply: a snapshot that
  // only adds a toast and shares the old row list skips the rebuild. Different pointers are both
  // dereferenced, so neither may be null.
  const bool newRows = snapshot.rows != _s.rows && *snapshot.rows != *_s.rows;
  _s = snapshot;
  if (newRows) {
    QList<QVariantMap> rows;
    rows.reserve(static_cast<qsizetype>(_s.rows->size()));
    for (const auto& row : *_s.rows) {
      rows.push_back(QVariantMap{{QStringLiteral("hwid"), QString::fromStdString(row.hwid)},
                                 {QStringLiteral("name"), ui_text_variant::of(row.name)},
                                 {QStringLiteral("date"), QString::fromStdString(row.date)},
                                 {QStringLiteral("deleting"), row.deleting}});
    }
    // Rows go in before changed() is emitted, so a page that switches to the list finds them
    // already there.
    _rows.replace(rows);
  }
  emit changed();
}

DeviceListModel::Phase DeviceListModel::phase() const {
  switch (_s.phase) {
    case DeviceListSnapshot::Phase::loading: return Phase::Loading;
    case DeviceListSnapshot::Phase::error: return Phase::Error;
    case DeviceListSnapshot::Phase::empty: return Phase::Empty;
    // Leaves the switch for the shared return below, which also catches a value outside the enum.
    case DeviceListSnapshot::Phase::list: break;
  }
  return Phase::List;
}

QVariantMap DeviceListModel::error() const { return _s.error ? ui_text_variant::of(*_s.error) : QVariantMap{}; }

QVariantMap DeviceListModel::confirmName() const {
  return _s.confirmName ? ui_text_variant::of(*_s.confirmName) : QVariantMap{};
}

QVariantMap DeviceListModel::toast() const { return _s.toast ? ui_text_variant::of(_s.toast->text) : QVariantMap{}; }

void DeviceListModel::retry() {
  _link.post([](DeviceListController& c) { c.retry(); });
}

void DeviceListModel::askDelete(const QString& hwid) {
  _link.post([hwid = hwid.toStdString()](DeviceListController& c) { c.askDelete(hwid); });
}

void DeviceListModel::cancelDelete() {
  _link.post([](DeviceListController& c) { c.cancelDelete(); });
}

void DeviceListModel::confirmDelete() {
  _link.post([](DeviceListController& c) { c.confirmDelete(); });
}

}  // namespace talpex
