#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "app/ui/qt/controller_link.h"
#include "app/ui/qt/row_list.h"
#include "app/ui/referral/referral_controller.h"

namespace talpex {

// The referral page's state for QML: copies of the controller's snapshot and
// its intents. `rows` has the roles email, date, badge (empty for none),
// chipLabel, chipColour.
class ReferralScreenModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  // QML names every value with its enum (ReferralScreenModel.Phase.Shown).
  Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")
  Q_PROPERTY(Phase phase READ phase NOTIFY changed)
  Q_PROPERTY(QVariantMap banner READ banner NOTIFY changed)
  Q_PROPERTY(QString code READ code NOTIFY changed)
  Q_PROPERTY(QString link READ link NOTIFY changed)
  Q_PROPERTY(QString successCount READ successCount NOTIFY changed)
  Q_PROPERTY(QString pendingCount READ pendingCount NOTIFY changed)
  Q_PROPERTY(QString totalRewardDays READ totalRewardDays NOTIFY changed)
  Q_PROPERTY(QAbstractListModel* rows READ rows CONSTANT)
  Q_PROPERTY(Footer footer READ footer NOTIFY changed)
  Q_PROPERTY(bool codeCopied READ codeCopied NOTIFY changed)
  Q_PROPERTY(bool linkCopied READ linkCopied NOTIFY changed)

 public:
  enum class Phase { Loading, Error, Disabled, Shown };
  Q_ENUM(Phase)
  // Below the rows: nothing, the empty text, the load-more button, or its ring.
  enum class Footer { Nothing, NoRecords, LoadMore, LoadingMore };
  Q_ENUM(Footer)

  explicit ReferralScreenModel(QObject* parent = nullptr) : QObject(parent) {}

  void classBegin() override {}
  void componentComplete() override;

  // A snapshot as the controller would publish it (tests, screenshots).
  void show(const ReferralSnapshot& snapshot) { _apply(snapshot); }
  const ReferralSnapshot& snapshot() const { return _s; }

  Phase phase() const;
  QVariantMap banner() const;
  QString code() const { return QString::fromStdString(_s.code); }
  QString link() const { return QString::fromStdString(_s.link); }
  QString successCount() const { return QString::number(_s.successCount); }
  QString pendingCount() const { return QString::number(_s.pendingCount); }
  QString totalRewardDays() const { return QString::number(_s.totalRewardDays); }
  RowList* rows() { return &_rows; }
  Footer footer() const;
  bool codeCopied() const { return _s.codeCopied; }
  bool linkCopied() const { return _s.linkCopied; }

  Q_INVOKABLE void retry();
  Q_INVOKABLE void loadMore();
  Q_INVOKABLE void copyCode();
  Q_INVOKABLE void copyLink();

 signals:
  void changed();

 private:
  void _apply(const ReferralSnapshot& next);

  ReferralSnapshot _s;
  RowList _rows{{"email", "date", "badge", "chipLabel", "chipColour"}, "email"};
  ControllerLink<ReferralController> _link;
};

}  // namespace talpex
