/*
 * Holds each row as a list of values in role order, so a role's number is Qt::UserRole + 1 plus
 * its field's position, in reads, names and change signals alike. replace() builds the new rows in
 * full before it compares or signals anything.
 */
#include "app/ui/qt/row_list.h"

#include <algorithm>
#include <utility>

namespace talpex {

// _roles is declared before _key, so the search runs on the member after the move has filled it.
RowList::RowList(QList<QByteArray> roles, QByteArray keyRole, QObject* parent)
    : QAbstractListModel(parent), _roles(std::move(roles)), _key(_roles.indexOf(keyRole)) {
  Q_ASSERT(_key >= 0);
}

int RowList::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant RowList::data(const QModelIndex& index, int role) const {
  const qsizetype field = role - (Qt::UserRole + 1);
  // Qt's own roles lie lower and end here: Qt::DisplayRole, 0, gives field -257.
  if (!index.isValid() || index.row() >= rowCount() || field < 0 || field >= _roles.size()) return {};
  return _rows[static_cast<std::size_t>(index.row())][field];
}

QHash<int, QByteArray> RowList::roleNames() const {
  QHash<int, QByteArray> names;
  for (qsizetype i = 0; i < _roles.size(); ++i) names.insert(Qt::UserRole + 1 + static_cast<int>(i), _roles[i]);
  return names;
}

QVariant RowList::value(int row, const QByteArray& role) const {
  const qsizetype field = _roles.indexOf(role);
  if (row < 0 || row >= rowCount() || field < 0) return {};
  return _rows[static_cast<std::size_t>(row)][field];
}

void RowList::replace(const QList<QVariantMap>& rows) {
  std::vector<QVariantList> next;
  next.reserve(static_cast<std::size_t>(rows.size()));
  for (const auto& row : rows) {
    QVariantList fields;
    fields.reserve(_roles.size());
    // Fills every role's place, so a field index holds for each stored row.
    for (const auto& role : _roles) fields.append(row.value(QString::fromLatin1(role)));
    next.push_back(std::move(fields));
  }
  // Lists of different length are unequal; two empty ones are equal and signal nothing.
  const bool sameRows = std::equal(_rows.begin(), _rows.end(), next.begin(), next.end(),
                                   [this](const QVariantList& a, const QVariantList& b) { return a[_key] == b[_key]; });
  if (!sameRows) {
    beginResetModel();
    _rows = std::move(next);
    endResetModel();
    return;
  }
  for (std::size_t i = 0; i < next.size(); ++i) {
    QList<int> changed;
    for (qsizetype field = 0; field < _roles.size(); ++field) {
      if (_rows[i][field] != next[i][field]) changed.append(Qt::UserRole + 1 + static_cast<int>(field));
    }
    if (changed.isEmpty()) continue;
    // Stored before the signal, because views read data() again on it.
    _rows[i] = std::move(next[i]);
    const QModelIndex at = index(static_cast<int>(i));
    emit dataChanged(at, at, changed);
  }
}

}  // namespace talpex
