#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "app/ui/feedback/feedback_controller.h"
#include "app/ui/qt/controller_link.h"
#include "app/ui/qt/row_list.h"

namespace talpex {

// The feedback page's state for QML: copies of the controller's snapshot
// and its intents, posted in order. The input belongs to QML: it sends every
// edit here and takes `content` into the field when `inputReset` is emitted.
// The history is in `history` and `cards` (roles uuid, subject, previewSender (a text key, "" for none),
// previewText, chipLabel, chipColour, unread, date).
class FeedbackScreenModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  // QML names every value with its enum (FeedbackScreenModel.History.List).
  Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")
  Q_PROPERTY(int tab READ tab NOTIFY changed)
  Q_PROPERTY(QString content READ content NOTIFY changed)
  Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY changed)
  Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
  Q_PROPERTY(bool submitSuccess READ submitSuccess NOTIFY changed)
  Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
  Q_PROPERTY(QVariantMap error READ error NOTIFY changed)
  Q_PROPERTY(History history READ history NOTIFY changed)
  Q_PROPERTY(QVariantMap historyError READ historyError NOTIFY changed)
  Q_PROPERTY(QAbstractListModel* cards READ cards CONSTANT)

 public:
  // First match: the ring, the failure with its retry, the empty text, the list.
  enum class History { Loading, Error, Empty, List };
  Q_ENUM(History)

  explicit FeedbackScreenModel(QObject* parent = nullptr) : QObject(parent) {}

  void classBegin() override {}
  void componentComplete() override;

  // A snapshot as the controller would publish it, for tests and the
  // screenshots of states the peers cannot hold; nothing is posted.
  void show(const FeedbackSnapshot& snapshot) { _apply(snapshot); }
  // The last snapshot that arrived.
  const FeedbackSnapshot& snapshot() const { return _s; }

  int tab() const { return _s.tab; }
  QString content() const { return QString::fromStdString(_s.content); }
  bool canSubmit() const { return _s.canSubmit; }
  bool submitting() const { return _s.submitting; }
  bool submitSuccess() const { return _s.submitSuccess; }
  bool hasError() const { return _s.error.has_value(); }
  QVariantMap error() const;
  History history() const;
  QVariantMap historyError() const;
  RowList* cards() { return &_cards; }

  Q_INVOKABLE void selectTab(int tab);
  Q_INVOKABLE void edit(const QString& text);
  Q_INVOKABLE void submit();
  Q_INVOKABLE void reload();
  Q_INVOKABLE void openDetail(const QString& uuid);

 signals:
  void changed();
  // The controller cleared the input: QML puts `content` into its field.
  void inputReset();

 private:
  void _apply(const FeedbackSnapshot& next);

  FeedbackSnapshot _s;
  RowList _cards{{"uuid", "subject", "previewSender", "previewText", "chipLabel", "chipColour", "unread", "date"},
                 "uuid"};
  ControllerLink<FeedbackController> _link;
};

}  // namespace talpex
