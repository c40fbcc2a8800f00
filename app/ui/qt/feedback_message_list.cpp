/*
 * Serves a shared, read-only vector of messages to a Qt view and decides, at each replacement, how
 * much of the view survives. Growth at the end is announced as inserted rows, while other changes
 * reset the model. rowCount and data read whichever vector is held, and a null one counts as
 * empty.
 */
#include "app/ui/qt/feedback_message_list.h"

#include <algorithm>
#include <utility>

namespace talpex {

int FeedbackMessageList::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() || !_messages) return 0;
  return static_cast<int>(_messages->size());
}

QVariant FeedbackMessageList::data(const QModelIndex& index, int role) const {
  if (!_messages || !index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  const auto& bubble = (*_messages)[static_cast<std::size_t>(index.row())];
  switch (role) {
    case UserRole: return bubble.user;
    case ContentRole: return QString::fromStdString(bubble.content);
    case DateRole: return QString::fromStdString(bubble.date);
    default: return {};
  }
}

QHash<int, QByteArray> FeedbackMessageList::roleNames() const {
  return {{UserRole, "user"}, {ContentRole, "content"}, {DateRole, "date"}};
}

void FeedbackMessageList::replace(std::shared_ptr<const std::vector<FeedbackBubble>> messages) {
  if (messages == _messages) return;
  const std::size_t had = _messages ? _messages->size() : 0;
  // Checking had first also keeps std::equal from dereferencing a null _messages. With 2 messages
  // held and 3 arriving that start with the same 2, this is true; an edited, shortened or first
  // list takes the reset.
  const bool appended = messages && had > 0 && messages->size() > had &&
                        std::equal(_messages->begin(), _messages->end(), messages->begin());
  if (!appended) {
    beginResetModel();
    _messages = std::move(messages);
    endResetModel();
    return;
  }
  // Qt takes the last row inclusively: growing from 2 to 5 announces rows 2 to 4.
  beginInsertRows(QModelIndex(), static_cast<int>(had), static_cast<int>(messages->size()) - 1);
  _messages = std::move(messages);
  endInsertRows();
}

}  // namespace talpex
