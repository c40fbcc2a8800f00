#include "app/ui/qt/card_shadow.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <cmath>
#include <memory>
#include <vector>

#include "app/ui/qt/shadow_tiles.h"

namespace talpex {
namespace {

// One stretch of an axis: device pixels of the tile to logical units of the item.
struct Span {
  qreal from = 0;
  qreal to = 0;
  int source = 0;
  int sourceLength = 0;
  bool stretched = false;
};

// The axis in one span (the tile is the item's own length) or in three: the
// corners drawn one to one and the middle line stretched between them.
std::vector<Span> spans(qreal length, bool stretches, int corner, int tileLength, qreal scale) {
  if (!stretches) return {{0, length, 0, tileLength, false}};
  const qreal end = corner / scale;
  return {{0, end, 0, corner, false},
          {end, length - end, corner, 1, true},
          {length - end, length, corner + 1, corner, false}};
}

// The texture of one item's tile with the image nodes that draw its pieces
// (children, which never own it).
class ShadowNode : public QSGNode {
 public:
  ~ShadowNode() override {
    // The pieces go first: they point at the texture.
    while (QSGNode* child = firstChild()) {
      removeChildNode(child);
      delete child;
    }
  }

  // Made whole before it joins the tree: the software renderer gave pieces
  // added under a node already in the tree no transform of their own (they
  // were drawn at the window's origin), and read a piece as soon as it was
  // marked dirty, whatever its texture. A change comes only with a new size
  // or shape, so every change makes a new node.
  void show(QQuickWindow& window, const shadow_tiles::Tile& tile, QSizeF size, qreal scale) {
    _image = tile.image;
    _texture.reset(window.createTextureFromImage(_image));
    const auto xs = spans(size.width(), tile.stretchesX, tile.corner, _image.width(), scale);
    const auto ys = spans(size.height(), tile.stretchesY, tile.corner, _image.height(), scale);
    for (const Span& y : ys) {
      for (const Span& x : xs) {
        QSGImageNode* piece = window.createImageNode();
        piece->setOwnsTexture(false);
        piece->setTexture(_texture.get());
        // A stretched line repeats one pixel: nearest keeps it exact.
        piece->setFiltering(x.stretched || y.stretched ? QSGTexture::Nearest : QSGTexture::Linear);
        piece->setRect(QRectF(x.from, y.from, x.to - x.from, y.to - y.from));
        piece->setSourceRect(QRectF(x.source, y.source, x.sourceLength, y.sourceLength));
        appendChildNode(piece);
      }
    }
  }

 private:
  QImage _image;
  std::unique_ptr<QSGTexture> _texture;
};

}  // namespace

CardShadow::CardShadow(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents); }

void CardShadow::setRadius(qreal radius) {
  if (qFuzzyCompare(_radius, radius)) return;
  _radius = radius;
  update();
  emit shapeChanged();
}

void CardShadow::setBlur(qreal blur) {
  if (qFuzzyCompare(_blur, blur)) return;
  _blur = blur;
  update();
  emit shapeChanged();
}

void CardShadow::setColor(const QColor& color) {
  if (_color == color) return;
  _color = color;
  update();
  emit shapeChanged();
}

void CardShadow::geometryChange(const QRectF& next, const QRectF& before) {
  QQuickItem::geometryChange(next, before);
  if (next.size() != before.size()) update();
}

void CardShadow::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickItem::itemChange(change, value);
  if (change == ItemDevicePixelRatioHasChanged) update();
}

QSGNode* CardShadow::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  const qreal scale = window() ? window()->effectiveDevicePixelRatio() : 1.0;
  const QSize pixels(static_cast<int>(std::ceil(width() * scale)), static_cast<int>(std::ceil(height() * scale)));
  if (pixels.isEmpty() || window() == nullptr || _color.alpha() == 0) {
    delete old;
    return nullptr;
  }
  auto* node = new ShadowNode();
  node->show(*window(), shadow_tiles::tile(pixels, {_radius, _blur, _color, scale}), size(), scale);
  delete old;
  return node;
}

}  // namespace talpex
