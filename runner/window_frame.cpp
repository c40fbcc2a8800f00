#include "runner/window_frame.h"

#include <algorithm>

#include <QColor>
#include <QPainterPath>
#include <QPolygon>
#include <QQuickWindow>

#include "app/ui/qt/compositor_availability.h"

namespace talpex {

namespace {

// Qt's own bound for a window's size (QWINDOWSIZE_MAX is private to it).
constexpr int kLargestSize = (1 << 24) - 1;

}  // namespace

WindowFrame::WindowFrame(QQuickWindow& window, bool composited) : _window(&window), _composited(composited) {}

QSize WindowFrame::windowSize(QSize size) const {
  if (!_cut()) return size;
  const int margins = 2 * CompositorAvailability::kShadowMargin;
  return QSize(std::max(1, size.width() - margins), std::max(1, size.height() - margins));
}

QRegion WindowFrame::shape(QSize size) const {
  if (!_cut()) return QRegion();
  QPainterPath card;
  card.addRoundedRect(QRectF(QPointF(0, 0), windowSize(size)), kCardRadius, kCardRadius);
  return QRegion(card.toFillPolygon().toPolygon());
}

void WindowFrame::fit(std::optional<QSize> size, bool transparent) {
  if (size) _size = size;
  _transparent = transparent;
  _apply();
}

void WindowFrame::setComposited(bool composited) {
  if (composited == _composited) return;
  const bool wasCut = _cut();
  _composited = composited;
  if (!_window || !_size) return;
  // The margin comes or goes around the card, which stays in place.
  const int shift = (_cut() ? 1 : wasCut ? -1 : 0) * CompositorAvailability::kShadowMargin;
  const QPoint at = _window->position() + QPoint(shift, shift);
  _apply();
  _window->setPosition(at);
}

void WindowFrame::_apply() {
  if (!_window) return;
  QQuickWindow& w = *_window;
  if (_size) {
    const QSize size = windowSize(*_size);
    if (w.minimumSize() != size || w.maximumSize() != size) {
      // Widened first, so the new bounds never cross the old ones.
      w.setMaximumSize(QSize(kLargestSize, kLargestSize));
      w.setMinimumSize(size);
      w.setMaximumSize(size);
    }
    w.resize(size);
    if (const QRegion cut = shape(*_size); cut != w.mask()) w.setMask(cut);
  }
  if (_transparent) w.setColor(_cut() ? QColor(Qt::white) : QColor(Qt::transparent));
}

}  // namespace talpex
