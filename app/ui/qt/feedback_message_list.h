#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QByteArray>

#include <memory>
#include <vector>

#include "app/ui/feedback/feedback_detail_controller.h"

namespace talpex {

// A thread's messages as a list model (roles `user`, `content`, `date`): a
// reply appended to the thread inserts one row, so the list view keeps the
// bubbles it has drawn.
class FeedbackMessageList : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { UserRole = Qt::UserRole + 1, ContentRole, DateRole };

  explicit FeedbackMessageList(QObject* parent = nullptr) : QAbstractListModel(parent) {}

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // The thread's messages now; what was only appended is inserted.
  void replace(std::shared_ptr<const std::vector<FeedbackBubble>> messages);

 private:
  std::shared_ptr<const std::vector<FeedbackBubble>> _messages;
};

}  // namespace talpex
