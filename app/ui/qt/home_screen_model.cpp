/*
 * Feeds the home screen from controller snapshots and posts its actions back. Each snapshot enters
 * through _apply, which compares it with the previous one group by group, refreshes the two row
 * lists and emits only the signals of the groups that differ. The getters then translate the
 * stored snapshot into QML values on demand. Node rows, menu and traffic are held by pointer in
 * the snapshot, so an unchanged part is recognised without comparing its contents.
 */
#include "app/ui/qt/home_screen_model.h"

#include <QPointF>
#include <QPointer>

#include "app/ui/qt/flag_images.h"
#include "app/ui/qt/ui_text_variant.h"

namespace talpex {
namespace {

// A null QVariant lets QML tell an absent text from a present one and use the card's own wording.
QVariant optionalText(const std::optional<UiText>& text) {
  return text ? QVariant(ui_text_variant::of(*text)) : QVariant();
}

// The keys must match the roles _nodes is constructed with. The country code is resolved to an
// image address here, so the delegates need no lookup.
QList<QVariantMap> rowsOf(const std::vector<HomeSnapshot::NodeRow>& rows) {
  QList<QVariantMap> out;
  out.reserve(static_cast<qsizetype>(rows.size()));
  for (const auto& row : rows) {
    out.append(QVariantMap{{QStringLiteral("nodeId"), QString::fromStdString(row.id)},
                           {QStringLiteral("name"), QString::fromStdString(row.name)},
                           {QStringLiteral("flag"), flag_images::source(row.flag)},
                           {QStringLiteral("current"), row.current}});
  }
  return out;
}

QList<QVariantMap> menuOf(const std::vector<HomeSnapshot::MenuEntry>& entries) {
  QList<QVariantMap> out;
  for (const auto& entry : entries) {
    out.append(QVariantMap{{QStringLiteral("value"), QString::fromStdString(entry.value)},
                           {QStringLiteral("label"), ui_text_variant::of(entry.label)},
                           {QStringLiteral("selectable"), entry.enabled},
                           {QStringLiteral("selected"), entry.selected}});
  }
  return out;
}

// This and the next three comparisons each stand for one change signal. A snapshot field behind a
// property must be compared in the group whose signal the property names, or QML keeps showing the
// old value.
bool sameTunnel(const HomeSnapshot& a, const HomeSnapshot& b) {
  return a.status == b.status && a.on == b.on && a.blocked == b.blocked;
}

bool sameSelector(const HomeSnapshot& a, const HomeSnapshot& b) {
  return a.selector == b.selector && a.nodeName == b.nodeName && a.nodeFlag == b.nodeFlag;
}

// The menu pointers are compared first and the contents only when they differ, so two different
// pointers must both be non-null. The menu counts as footer because _apply refreshes its rows on
// the same test.
bool sameFooter(const HomeSnapshot& a, const HomeSnapshot& b) {
  return a.remaining == b.remaining && a.expired == b.expired && a.chip == b.chip && a.chipText == b.chipText &&
         a.chipTooltip == b.chipTooltip && (a.menu == b.menu || *a.menu == *b.menu);
}

// The overlays share one signal, so a change in one makes QML read the properties of the others
// again.
bool sameOverlays(const HomeSnapshot& a, const HomeSnapshot& b) {
  return a.update == b.update && a.deviceLimit == b.deviceLimit && a.block == b.block &&
         a.quotaVisible == b.quotaVisible && a.quotaResetText == b.quotaResetText;
}

}  // namespace

void HomeScreenModel::componentComplete() {
  // Becomes null when the page's model is destroyed, which lets the callback drop a snapshot that
  // arrives afterwards.
  QPointer<HomeScreenModel> self(this);
  _link.open([](AppShell& shell) { return HomeController::create(HomeParts::of(shell)); },
             [](const HomeSnapshot& snapshot) { return snapshot; },
             [self](const HomeSnapshot& snapshot) {
               if (self) self->_apply(snapshot);
             });
}

void HomeScreenModel::_apply(const HomeSnapshot& next) {
  // Stores the new snapshot before any signal goes out and keeps the old one for the comparisons,
  // so handlers that call the getters see the new values.
  const HomeSnapshot before = std::exchange(_s, next);
  const bool rowsChanged = before.nodes != next.nodes && *before.nodes != *next.nodes;
  // The second test catches a list out of step with the snapshot even when the nodes did not
  // change: with 0 rows shown and 3 nodes in the snapshot it compares true with false and fills
  // the list. With both empty, nothing is replaced.
  if (rowsChanged || (_nodes.rowCount() == 0) != next.nodes->empty()) _nodes.replace(rowsOf(*next.nodes));
  // The rows are replaced before footerChanged, so a handler of that signal finds the menu up to
  // date.
  if (!sameFooter(before, next)) _menu.replace(menuOf(*next.menu));

  if (!sameTunnel(before, next)) emit tunnelChanged();
  if (!sameSelector(before, next)) emit selectorChanged();
  // A new traffic object with equal contents raises no signal, which spares the chart a repaint.
  if (before.traffic != next.traffic && !(*before.traffic == *next.traffic)) emit trafficChanged();
  if (!sameFooter(before, next)) emit footerChanged();
  if (!sameOverlays(before, next)) emit overlaysChanged();
  if (!(before.announcementHeader == next.announcementHeader)) emit headerChanged();
}

HomeScreenModel::Status HomeScreenModel::status() const {
  switch (_s.status) {
    case VpnStatus::disconnected: return Status::Disconnected;
    case VpnStatus::connecting: return Status::Connecting;
    case VpnStatus::connected: return Status::Connected;
    case VpnStatus::error: return Status::Error;
  }
  // Reached only by a value outside the cases above; the switch has no default, so a compiler can
  // warn when an enumerator is added.
  return Status::Disconnected;
}

HomeScreenModel::SelectorState HomeScreenModel::selectorState() const {
  switch (_s.selector) {
    case home_view::SelectorState::error: return SelectorState::Error;
    case home_view::SelectorState::loading: return SelectorState::Loading;
    case home_view::SelectorState::select: return SelectorState::Select;
    case home_view::SelectorState::node: return SelectorState::Node;
  }
  return SelectorState::Loading;
}

// The empty case is handled here because flag_images::source would answer an empty code with the
// United Nations flag.
QString HomeScreenModel::nodeFlag() const { return _s.nodeFlag.empty() ? QString() : flag_images::source(_s.nodeFlag); }

QVariantMap HomeScreenModel::remaining() const { return ui_text_variant::of(_s.remaining); }

HomeScreenModel::ChipLook HomeScreenModel::chipLook() const {
  switch (_s.chip) {
    case home_view::ChipLook::compatMode: return ChipLook::CompatMode;
    case home_view::ChipLook::backupRoute: return ChipLook::BackupRoute;
    case home_view::ChipLook::tempAuto: return ChipLook::TempAuto;
    case home_view::ChipLook::on: return ChipLook::On;
    case home_view::ChipLook::off: return ChipLook::Off;
  }
  return ChipLook::Off;
}

QVariantMap HomeScreenModel::chipText() const { return ui_text_variant::of(_s.chipText); }

QVariantMap HomeScreenModel::chipTooltip() const {
  return _s.chipTooltip ? ui_text_variant::of(*_s.chipTooltip) : QVariantMap();
}

QVariantMap HomeScreenModel::deviceLimit() const {
  return _s.deviceLimit ? ui_text_variant::of(*_s.deviceLimit) : QVariantMap();
}

QVariant HomeScreenModel::blockTitle() const { return optionalText(_s.block.title); }

QVariant HomeScreenModel::blockMessage() const { return optionalText(_s.block.message); }

QVariant HomeScreenModel::quotaResetText() const {
  return _s.quotaResetText ? QVariant(QString::fromStdString(*_s.quotaResetText)) : QVariant();
}

// Computed at each call from the stored history, since the box size is known only to QML. The
// chart has to call again when historyRevision or its own size changes.
QVariantList HomeScreenModel::chartPoints(double width, double height) const {
  QVariantList out;
  for (const auto& p : home_view::chartPoints(_s.traffic->history, width, height)) out.append(QPointF(p.x, p.y));
  return out;
}

void HomeScreenModel::firstFrame() {
  _link.post([](HomeController& c) { c.firstFrame(); });
}

void HomeScreenModel::toggle() {
  _link.post([](HomeController& c) { c.toggle(); });
}

void HomeScreenModel::selectNode(const QString& nodeId) {
  // The status is captured together with the node at the click, so the controller can judge the
  // choice by what the user saw, even if the tunnel changes before the closure runs.
  _link.post([id = nodeId.toStdString(), shown = _s.status](HomeController& c) { c.selectNode(id, shown); });
}

void HomeScreenModel::retryNodes() {
  _link.post([](HomeController& c) { c.retryNodes(); });
}

void HomeScreenModel::selectProtocol(const QString& value) {
  _link.post([v = value.toStdString()](HomeController& c) { c.selectProtocol(v); });
}

void HomeScreenModel::dismissDeviceLimit() {
  _link.post([](HomeController& c) { c.dismissDeviceLimit(); });
}

void HomeScreenModel::dismissBlock() {
  _link.post([](HomeController& c) { c.dismissBlock(); });
}

void HomeScreenModel::dismissQuota() {
  _link.post([](HomeController& c) { c.dismissQuota(); });
}

void HomeScreenModel::renew() {
  _link.post([](HomeController& c) { c.renew(); });
}

void HomeScreenModel::showBlockAgain() {
  _link.post([](HomeController& c) { c.showBlockAgain(); });
}

void HomeScreenModel::openAnnouncements() {
  // The ids are copied at the click, so announcements that arrive before the closure runs are not
  // included.
  _link.post([ids = _s.announcementHeader.ids](HomeController& c) { c.openAnnouncements(ids); });
}

void HomeScreenModel::updateNow() {
  _link.post([](HomeController& c) { c.updateNow(); });
}

QVariantMap HomeScreenModel::updateStatusText() const {
  // The update is tested before its dialog is read; no update and an update without a status line
  // both give an empty map.
  return _s.update && _s.update->dialog.statusText ? ui_text_variant::of(*_s.update->dialog.statusText) : QVariantMap{};
}

void HomeScreenModel::updateLater() {
  _link.post([](HomeController& c) { c.updateLater(); });
}

void HomeScreenModel::openSettings() {
  _link.post([](HomeController& c) { c.openSettings(); });
}

}  // namespace talpex
