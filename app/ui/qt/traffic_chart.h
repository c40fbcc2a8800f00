#pragma once

#include <QList>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace talpex {

// The download chart: the points (each {x, y}, already placed in this box)
// stroked as a 2-px line with round caps and joins in a gradient from cyan
// at the left edge to green at the right, then the line closed along the
// bottom and the area filled from cyan at 15 % at the top to green at 0 %
// at the bottom. Nothing is drawn without points. It is painted while the
// frame that shows it is made, and only when its points or its size change:
// a sample that moves nothing draws no frame, one that does draws one.
class TrafficChart : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVariantList points READ points WRITE setPoints NOTIFY pointsChanged)

 public:
  explicit TrafficChart(QQuickItem* parent = nullptr);

  QVariantList points() const;
  void setPoints(const QVariantList& points);

  void paint(QPainter* painter) override;

 signals:
  void pointsChanged();

 protected:
  void geometryChange(const QRectF& next, const QRectF& before) override;

 private:
  QList<QPointF> _points;
};

}  // namespace talpex
