/*
 * Ties the version page to a VersionController through _link. Snapshots come in by way of
 * _apply(), and the page's commands go out as posted calls. The getters read only the last
 * snapshot stored in _s.
 */
#include "app/ui/qt/version_screen_model.h"

#include <QPointer>

#include "app/ui/qt/ui_text_variant.h"

namespace talpex {

void VersionScreenModel::componentComplete() {
  // The delivery callback can be called after the page is gone; the QPointer is null by then and
  // the snapshot is dropped.
  QPointer<VersionScreenModel> self(this);
  _link.open(
      [](AppShell& shell) {
        VersionController::Options o;
        o.state = &shell.engine().state();
        auto controller = VersionController::create(std::move(o));
        controller->open();
        return controller;
      },
      [](const VersionSnapshot& snapshot) { return snapshot; },
      [self](const VersionSnapshot& snapshot) {
        if (self) self->_apply(snapshot);
      });
}

VersionScreenModel::View VersionScreenModel::view() const {
  switch (_s.view) {
    case update_view::CheckView::checking: return View::Checking;
    case update_view::CheckView::upToDate: return View::UpToDate;
    case update_view::CheckView::available: return View::Available;
    case update_view::CheckView::failed: return View::Failed;
    // There is no default branch, so a compiler can warn when a new CheckView value is not
    // handled.
    case update_view::CheckView::none: break;
  }
  return View::Nothing;
}

int VersionScreenModel::percent() const { return update_view::versionPercent(_s.progress); }

QVariantMap VersionScreenModel::errorText() const {
  return _s.errorText ? ui_text_variant::of(*_s.errorText) : QVariantMap{};
}

void VersionScreenModel::check() {
  _link.post([](VersionController& c) { c.check(); });
}

void VersionScreenModel::update() {
  _link.post([](VersionController& c) { c.update(); });
}

void VersionScreenModel::_apply(const VersionSnapshot& snapshot) {
  // The whole snapshot is replaced before the one signal that all properties share, so bindings
  // never read a mix of old and new.
  _s = snapshot;
  emit changed();
}

}  // namespace talpex
