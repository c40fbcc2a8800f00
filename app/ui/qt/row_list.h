#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QVariant>
#include <QVariantMap>

#include <vector>

namespace talpex {

// A snapshot's rows as a list model for QML: one role per field, named at
// construction, one of them the key that names a row. replace() with the
// same rows (the same keys in the same order) changes them in place, only
// the fields that differ, so the delegates stay and nothing flickers; any
// other list resets the model. GUI thread.
class RowList : public QAbstractListModel {
  Q_OBJECT

 public:
  RowList(QList<QByteArray> roles, QByteArray keyRole, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // The rows now, each a map from role name to value (a missing field is
  // an invalid value).
  void replace(const QList<QVariantMap>& rows);

  // The field of a row by its role's name; invalid past the end.
  QVariant value(int row, const QByteArray& role) const;

 private:
  QList<QByteArray> _roles;
  qsizetype _key = 0;  // index of the key role in _roles
  std::vector<QVariantList> _rows;  // the fields in the order of _roles
};

}  // namespace talpex
