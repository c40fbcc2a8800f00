/*
 * Mirrors the referral controller's snapshot for QML and posts the page's actions to it. The
 * snapshot is kept whole in one copy that the getters convert on demand, but the rows live in a
 * separate list model, which _apply() refills when they differ. The controller's enums are mapped
 * case by case to the ones QML knows, so the two sets need not share their numbering.
 */
#include "app/ui/qt/referral_screen_model.h"

#include <QColor>
#include <QPointer>

#include "app/ui/qt/ui_text_variant.h"

namespace talpex {

namespace referral_screen_model_internal {

QList<QVariantMap> rowsOf(const std::vector<ReferralRow>& rows) {
  QList<QVariantMap> out;
  out.reserve(static_cast<qsizetype>(rows.size()));
  for (const auto& row : rows) {
    // An absent badge becomes an empty map, so the role exists in each row. fromRgba() keeps the
    // alpha byte that QColor's plain QRgb constructor ignores: 0x80FF0000 stays a half-transparent
    // red.
    out.append(QVariantMap{{QStringLiteral("email"), QString::fromStdString(row.email)},
                           {QStringLiteral("date"), QString::fromStdString(row.date)},
                           {QStringLiteral("badge"), row.badge ? ui_text_variant::of(*row.badge) : QVariantMap{}},
                           {QStringLiteral("chipLabel"), ui_text_variant::of(row.chip.label)},
                           {QStringLiteral("chipColour"), QColor::fromRgba(row.chip.colour)}});
  }
  return out;
}

}  // namespace referral_screen_model_internal

void ReferralScreenModel::componentComplete() {
  QPointer<ReferralScreenModel> self(this);
  _link.open(
      [](AppShell& shell) {
        ReferralController::Options o;
        o.state = &shell.engine().state();
        // get() leaves the ownership with the shell, so the clipboard must outlive the
        // controller's use of it.
        o.clipboard = shell.native().clipboard.get();
        o.console = shell.engine().console();
        return ReferralController::create(std::move(o));
      },
      [](const ReferralSnapshot& snapshot) { return snapshot; },
      [self](const ReferralSnapshot& snapshot) {
        if (self) self->_apply(snapshot);
      });
}

ReferralScreenModel::Phase ReferralScreenModel::phase() const {
  switch (_s.phase) {
    case ReferralSnapshot::Phase::loading: return Phase::Loading;
    case ReferralSnapshot::Phase::error: return Phase::Error;
    case ReferralSnapshot::Phase::disabled: return Phase::Disabled;
    case ReferralSnapshot::Phase::shown: return Phase::Shown;
  }
  // Reached just for a value outside the enumerators; without a default label, compilers can warn
  // when a new phase is not mapped.
  return Phase::Loading;
}

QVariantMap ReferralScreenModel::banner() const { return ui_text_variant::of(_s.banner); }

ReferralScreenModel::Footer ReferralScreenModel::footer() const {
  switch (_s.footer) {
    case ReferralSnapshot::Footer::none: return Footer::Nothing;
    case ReferralSnapshot::Footer::noRecords: return Footer::NoRecords;
    case ReferralSnapshot::Footer::loadMore: return Footer::LoadMore;
    case ReferralSnapshot::Footer::loadingMore: return Footer::LoadingMore;
  }
  return Footer::Nothing;
}

void ReferralScreenModel::retry() {
  _link.post([](ReferralController& c) { c.retry(); });
}

void ReferralScreenModel::loadMore() {
  _link.post([](ReferralController& c) { c.loadMore(); });
}

void ReferralScreenModel::copyCode() {
  _link.post([](ReferralController& c) { c.copyCode(); });
}

void ReferralScreenModel::copyLink() {
  _link.post([](ReferralController& c) { c.copyLink(); });
}

void ReferralScreenModel::_apply(const ReferralSnapshot& next) {
  // Compared before the copy is replaced. A snapshot that merely flips codeCopied leaves the list
  // model alone, so its views need not rebuild.
  const bool rows = next.rows != _s.rows;
  _s = next;
  if (rows) _rows.replace(referral_screen_model_internal::rowsOf(_s.rows));
  // Comes after the rows are replaced, so a handler that reads the footer finds the list of the
  // same snapshot.
  emit changed();
}

}  // namespace talpex
