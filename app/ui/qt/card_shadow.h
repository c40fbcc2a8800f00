#pragma once

#include <QColor>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace talpex {

// The soft shadow of a rounded card, drawn from a shared image (the screens
// use no shader effects, so they render the same with the software backend).
// The item covers the shadow's whole reach: the casting shape is the item's
// rectangle inset by `blur` on every side, with corners of `radius`. QML
// places the item so that the shape lies under the card, moved by the offset.
// The image is one nine-patch per radius, blur, colour and device pixel ratio
// (shadow_tiles), made once and stretched by every item that uses it, so a
// new page or pop-up blurs nothing.
class CardShadow : public QQuickItem {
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

 signals:
  void shapeChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
  void geometryChange(const QRectF& next, const QRectF& before) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 private:
  qreal _radius = 0;
  qreal _blur = 0;
  QColor _color = QColor(0, 0, 0, 0);
};

}  // namespace talpex
