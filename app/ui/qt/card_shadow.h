#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace talpex {

// The soft shadow of a rounded card, painted in software (the screens use no
// shader effects, so they render the same with the software backend). The
// item covers the shadow's whole reach: the casting shape is the item's
// rectangle inset by `blur` on every side, with corners of `radius`. QML
// places the item so that the shape lies under the card, moved by the offset.
class CardShadow : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY shapeChanged)
  Q_PROPERTY(qreal blur READ blur WRITE setBlur NOTIFY shapeChanged)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY shapeChanged)

 public:
  explicit CardShadow(QQuickItem* parent = nullptr);

  qreal radius() const { return _radius; }
  void setRadius(qreal radius);
  // How far the shadow reaches beyond the shape (twice its Gaussian sigma).
  qreal blur() const { return _blur; }
  void setBlur(qreal blur);
  QColor color() const { return _color; }
  void setColor(const QColor& color);

  void paint(QPainter* painter) override;

 signals:
  void shapeChanged();

 private:
  QImage _render(QSize pixels, qreal scale) const;
  void _invalidate();

  qreal _radius = 0;
  qreal _blur = 0;
  QColor _color = QColor(0, 0, 0, 0);
  QImage _cache;
};

}  // namespace talpex
