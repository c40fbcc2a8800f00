/*
 * Reads Qt's screens into plain Display values inside a GUI job, so no QScreen pointer leaves the
 * GUI thread. Both service calls go through describeAll(), which puts the primary screen first.
 */
#include "runner/qt_display_info.h"

#include <QGuiApplication>
#include <QScreen>

#include "app/core/runtime/errors.h"

namespace talpex {

namespace qt_display_info {

Display describe(const QScreen& screen) {
  const QRect whole = screen.geometry();
  const QRect visible = screen.availableGeometry();
  Display d;
  d.id = screen.name().toStdString();
  // Without a manufacturer and model the joined text is a single space, which trimmed() empties,
  // so the screen's name is used instead.
  const QString model = (screen.manufacturer() + QLatin1Char(' ') + screen.model()).trimmed();
  d.name = (model.isEmpty() ? screen.name() : model).toStdString();
  d.x = whole.x();
  d.y = whole.y();
  d.width = whole.width();
  d.height = whole.height();
  d.visibleX = visible.x();
  d.visibleY = visible.y();
  d.visibleWidth = visible.width();
  d.visibleHeight = visible.height();
  d.scaleFactor = screen.devicePixelRatio();
  return d;
}

std::vector<Display> describeAll() {
  const QScreen* primary = QGuiApplication::primaryScreen();
  // Throwing here means a returned list has at least one entry, which primaryDisplay() relies on
  // when it takes front().
  if (primary == nullptr) throw StateError("no display");
  std::vector<Display> all{describe(*primary)};
  for (const QScreen* screen : QGuiApplication::screens()) {
    // screens() includes the primary, already added above.
    if (screen != primary) all.push_back(describe(*screen));
  }
  return all;
}

}  // namespace qt_display_info

Task<Display> QtDisplayInfo::primaryDisplay() {
  std::function<Display()> job = [] { return qt_display_info::describeAll().front(); };
  auto call = _gui.run<Display>(std::move(job));
  co_return co_await std::move(call);
}

Task<std::vector<Display>> QtDisplayInfo::allDisplays() {
  std::function<std::vector<Display>()> job = [] { return qt_display_info::describeAll(); };
  auto call = _gui.run<std::vector<Display>>(std::move(job));
  co_return co_await std::move(call);
}

}  // namespace talpex
