/*
 * Turns the announcement dialogs' snapshots into values QML can show directly. attach() opens the
 * link, _apply() stores each snapshot, rebuilds the styled rows and signals the change, and the
 * getters derive the open dialog's texts and style from the stored snapshot. Closing, picking a
 * row and viewing details go back as posted calls.
 */
#include "app/ui/qt/announcement_dialogs_model.h"

#include <QPointer>

#include "app/ui/announcements/announcement_style.h"

namespace talpex {
namespace announcement_dialogs_model_internal {

// Pads to six digits, so 0x0A1B2C gives "#0A1B2C" and 0xFF gives "#0000FF". The value must fit 24
// bits, since a larger one would give more digits.
QString colour(std::uint32_t rgb) { return QStringLiteral("#%1").arg(rgb, 6, 16, QLatin1Char('0')).toUpper(); }

QString glyphOf(announcement_style::Icon icon) {
  switch (icon) {
    case announcement_style::Icon::warning: return QStringLiteral("\uF02A");
    case announcement_style::Icon::promotion: return QStringLiteral("\uF2A1");
    case announcement_style::Icon::maintenance: return QStringLiteral("\uF5B7");
    // Leaves the switch for the shared return below, which also serves a value outside the
    // enumerators.
    case announcement_style::Icon::info: break;
  }
  return QStringLiteral("\uF2FD");
}

}  // namespace announcement_dialogs_model_internal

void AnnouncementDialogsModel::componentComplete() { attach(); }

void AnnouncementDialogsModel::attach() {
  QPointer<AnnouncementDialogsModel> self(this);
  _link.open([](AppShell& shell) { return AnnouncementDialogs::of(shell); },
             [](const AnnouncementDialogSnapshot& snapshot) { return snapshot; },
             [self](const AnnouncementDialogSnapshot& snapshot) {
               if (self) self->_apply(snapshot);
             });
}

AnnouncementDialogsModel::Kind AnnouncementDialogsModel::kind() const {
  switch (_s.kind) {
    case AnnouncementDialogSnapshot::Kind::list: return Kind::List;
    case AnnouncementDialogSnapshot::Kind::detail: return Kind::Detail;
    case AnnouncementDialogSnapshot::Kind::none: break;
  }
  return Kind::Closed;
}

QString AnnouncementDialogsModel::title() const {
  return _s.detail ? QString::fromStdString(_s.detail->title) : QString();
}

QString AnnouncementDialogsModel::content() const {
  return _s.detail ? QString::fromStdString(_s.detail->content) : QString();
}

QString AnnouncementDialogsModel::glyph() const {
  // With no detail open the empty type is looked up, so glyph and accent still get a style.
  return announcement_dialogs_model_internal::glyphOf(announcement_style::of(_s.detail ? _s.detail->type : "").icon);
}

QString AnnouncementDialogsModel::accent() const {
  return announcement_dialogs_model_internal::colour(announcement_style::of(_s.detail ? _s.detail->type : "").accent);
}

void AnnouncementDialogsModel::close() {
  _link.post([](AnnouncementDialogs& d) { d.close(); });
}

void AnnouncementDialogsModel::pickRow(qint64 id) {
  _link.post([id](AnnouncementDialogs& d) { d.pickRow(id); });
}

void AnnouncementDialogsModel::viewDetails() {
  _link.post([](AnnouncementDialogs& d) { d.viewDetails(); });
}

// Both live snapshots and show() come through here. The state and the rows are replaced before
// changed() is emitted, so a binding that reacts to it finds the two in step.
void AnnouncementDialogsModel::_apply(const AnnouncementDialogSnapshot& snapshot) {
  using announcement_dialogs_model_internal::colour;
  _s = snapshot;
  QList<QVariantMap> rows;
  for (const auto& a : _s.rows) {
    const auto style = announcement_style::of(a.type);
    // The keys must match the role names _rows is constructed with in the header; announcementId
    // is also the name passed there on its own.
    rows.append(QVariantMap{{QStringLiteral("announcementId"), QVariant::fromValue<qint64>(a.id)},
                            {QStringLiteral("title"), QString::fromStdString(a.title)},
                            {QStringLiteral("glyph"), announcement_dialogs_model_internal::glyphOf(style.icon)},
                            {QStringLiteral("background"), colour(style.background)},
                            {QStringLiteral("accent"), colour(style.accent)},
                            {QStringLiteral("textColour"), colour(style.text)}});
  }
  // The rows property is CONSTANT, so QML keeps the same list object and learns of new rows from
  // the list itself, not from changed().
  _rows.replace(rows);
  emit changed();
}

}  // namespace talpex
