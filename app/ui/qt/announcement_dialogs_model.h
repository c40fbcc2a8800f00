#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "app/ui/announcements/announcement_dialogs.h"
#include "app/ui/qt/controller_link.h"
#include "app/ui/qt/row_list.h"

namespace talpex {

// The window's announcement dialog for QML: which one is open and what it
// shows, styled (colours as "#RRGGBB", the icon as its glyph), and its
// intents.
class AnnouncementDialogsModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  // QML names every value with its enum (AnnouncementDialogsModel.Kind.List).
  Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")
  Q_PROPERTY(Kind kind READ kind NOTIFY changed)
  // Roles announcementId, title, glyph, background, accent, textColour.
  Q_PROPERTY(QAbstractListModel* rows READ rows CONSTANT)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString content READ content NOTIFY changed)
  Q_PROPERTY(QString glyph READ glyph NOTIFY changed)
  Q_PROPERTY(QString accent READ accent NOTIFY changed)
  Q_PROPERTY(bool actionAllowed READ actionAllowed NOTIFY changed)

 public:
  // No dialog open, the list, the detail.
  enum class Kind { Closed, List, Detail };
  Q_ENUM(Kind)

  explicit AnnouncementDialogsModel(QObject* parent = nullptr) : QObject(parent) {}

  void classBegin() override {}
  void componentComplete() override;

  // A snapshot as the dialogs would publish it (screenshots); nothing is posted.
  void show(const AnnouncementDialogSnapshot& snapshot) { _apply(snapshot); }

  Kind kind() const;
  RowList* rows() { return &_rows; }
  QString title() const;
  QString content() const;
  QString glyph() const;
  QString accent() const;
  bool actionAllowed() const { return _s.actionAllowed; }

  // Ties the model to the window's dialogs once the engine is bound (the
  // window's root is made before the shell starts); idempotent.
  Q_INVOKABLE void attach();

  Q_INVOKABLE void close();
  Q_INVOKABLE void pickRow(qint64 id);
  Q_INVOKABLE void viewDetails();

 signals:
  void changed();

 private:
  void _apply(const AnnouncementDialogSnapshot& snapshot);

  AnnouncementDialogSnapshot _s;
  RowList _rows{{"announcementId", "title", "glyph", "background", "accent", "textColour"}, "announcementId"};
  ControllerLink<AnnouncementDialogs> _link;
};

}  // namespace talpex
