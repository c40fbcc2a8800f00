/*
 * Takes a list of points from QML and paints one path twice, first open as the line, then closed
 * as the filled area. Repaints are requested by setPoints() and geometryChange(), while paint()
 * only reads the stored points.
 */
#include "app/ui/qt/traffic_chart.h"

#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace talpex {

TrafficChart::TrafficChart(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

QVariantList TrafficChart::points() const {
  QVariantList out;
  out.reserve(_points.size());
  for (const QPointF& p : _points) out.append(p);
  return out;
}

void TrafficChart::setPoints(const QVariantList& points) {
  QList<QPointF> next;
  next.reserve(points.size());
  for (const QVariant& p : points) next.append(p.toPointF());
  if (next == _points) return;
  _points = std::move(next);
  update();
  emit pointsChanged();
}

void TrafficChart::geometryChange(const QRectF& next, const QRectF& before) {
  QQuickPaintedItem::geometryChange(next, before);
  // A mere move needs no repaint, since the drawing depends on the width and height alone.
  if (next.size() != before.size()) update();
}

void TrafficChart::paint(QPainter* painter) {
  if (_points.isEmpty()) return;
  const qreal w = width();
  const qreal h = height();
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);
  path.moveTo(_points.front());
  for (qsizetype i = 1; i < _points.size(); ++i) path.lineTo(_points[i]);

  QLinearGradient line(0, 0, w, 0);
  line.setColorAt(0, QColor(0x06, 0xB6, 0xD4));
  line.setColorAt(1, QColor(0x10, 0xB9, 0x81));
  // Stroked while the path is still open; after closeSubpath() the line would also run down the
  // sides and along the bottom.
  painter->strokePath(path, QPen(QBrush(line), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));

  path.lineTo(w, h);
  path.lineTo(0, h);
  path.closeSubpath();
  QLinearGradient area(0, 0, 0, h);
  // The alpha is 0.15 * 255 = 38.25, rounded to 38.
  area.setColorAt(0, QColor(6, 182, 212, qRound(0.15 * 255)));
  area.setColorAt(1, QColor(16, 185, 129, 0));
  painter->fillPath(path, area);
}

}  // namespace talpex
