#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "app/ui/feedback/feedback_detail_controller.h"
#include "app/ui/qt/controller_link.h"
#include "app/ui/qt/feedback_message_list.h"

namespace talpex {

// A ticket thread's page state for QML: copies of the controller's snapshot
// and its intents. `uuid` and `subject` (the page's arguments) are read when
// the page is complete. `messages` is a list model (user, content, date); the reply
// input belongs to QML, which takes `reply` into it on `inputReset`.
// `scrollToEnd` grows whenever the list should scroll to its end.
class FeedbackDetailScreenModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  // QML names every value with its enum (FeedbackDetailScreenModel.Phase.List).
  Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")
  Q_PROPERTY(QString uuid MEMBER _uuid)
  Q_PROPERTY(QString subject MEMBER _subject)
  Q_PROPERTY(QVariantMap title READ title NOTIFY changed)
  Q_PROPERTY(Phase phase READ phase NOTIFY changed)
  Q_PROPERTY(QAbstractListModel* messages READ messages CONSTANT)
  Q_PROPERTY(bool closed READ closed NOTIFY changed)
  Q_PROPERTY(QString reply READ reply NOTIFY changed)
  Q_PROPERTY(bool sending READ sending NOTIFY changed)
  Q_PROPERTY(bool canSend READ canSend NOTIFY changed)
  Q_PROPERTY(int scrollToEnd READ scrollToEnd NOTIFY changed)

 public:
  enum class Phase { Loading, Failed, List };
  Q_ENUM(Phase)

  explicit FeedbackDetailScreenModel(QObject* parent = nullptr) : QObject(parent) {}

  void classBegin() override {}
  void componentComplete() override;

  // A snapshot as the controller would publish it (tests, screenshots).
  void show(const FeedbackDetailSnapshot& snapshot) { _apply(snapshot); }
  const FeedbackDetailSnapshot& snapshot() const { return _s; }

  QVariantMap title() const;
  Phase phase() const;
  QAbstractListModel* messages() { return &_messages; }
  bool closed() const { return _s.closed; }
  QString reply() const { return QString::fromStdString(_s.reply); }
  bool sending() const { return _s.sending; }
  bool canSend() const { return _s.canSend; }
  int scrollToEnd() const { return static_cast<int>(_s.scrollToEnd); }

  Q_INVOKABLE void retry();
  Q_INVOKABLE void edit(const QString& text);
  Q_INVOKABLE void send();

 signals:
  void changed();
  void inputReset();

 private:
  void _apply(const FeedbackDetailSnapshot& next);

  QString _uuid;
  QString _subject;
  FeedbackDetailSnapshot _s;
  FeedbackMessageList _messages;
  ControllerLink<FeedbackDetailController> _link;
};

}  // namespace talpex
