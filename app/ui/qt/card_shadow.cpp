#include "app/ui/qt/card_shadow.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>
#include <vector>

namespace talpex {
namespace {

// One pass of a box blur of `radius` along a line of `count` values `stride`
// apart; values outside the line count as zero.
void boxLine(std::vector<float>& a, std::size_t start, std::size_t stride, std::size_t count, std::size_t radius,
             std::vector<float>& line) {
  line.resize(count);
  for (std::size_t i = 0; i < count; ++i) line[i] = a[start + i * stride];
  const float scale = 1.f / static_cast<float>(2 * radius + 1);
  float sum = 0;
  for (std::size_t i = 0; i <= radius && i < count; ++i) sum += line[i];
  for (std::size_t i = 0; i < count; ++i) {
    a[start + i * stride] = sum * scale;
    if (i + radius + 1 < count) sum += line[i + radius + 1];
    if (i >= radius) sum -= line[i - radius];
  }
}

// Three box passes in each direction approximate a Gaussian of `sigma`.
void gaussianBlur(std::vector<float>& alpha, std::size_t width, std::size_t height, double sigma) {
  if (sigma <= 0) return;
  const auto radius = static_cast<std::size_t>(std::max(1L, std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
  std::vector<float> line;
  for (int pass = 0; pass < 3; ++pass) {
    for (std::size_t y = 0; y < height; ++y) boxLine(alpha, y * width, 1, width, radius, line);
    for (std::size_t x = 0; x < width; ++x) boxLine(alpha, x, width, height, radius, line);
  }
}

}  // namespace

CardShadow::CardShadow(QQuickItem* parent) : QQuickPaintedItem(parent) {
  connect(this, &QQuickItem::widthChanged, this, &CardShadow::_invalidate);
  connect(this, &QQuickItem::heightChanged, this, &CardShadow::_invalidate);
}

void CardShadow::setRadius(qreal radius) {
  if (qFuzzyCompare(_radius, radius)) return;
  _radius = radius;
  _invalidate();
  emit shapeChanged();
}

void CardShadow::setBlur(qreal blur) {
  if (qFuzzyCompare(_blur, blur)) return;
  _blur = blur;
  _invalidate();
  emit shapeChanged();
}

void CardShadow::setColor(const QColor& color) {
  if (_color == color) return;
  _color = color;
  _invalidate();
  emit shapeChanged();
}

void CardShadow::_invalidate() {
  _cache = QImage();
  update();
}

void CardShadow::paint(QPainter* painter) {
  const qreal scale = window() ? window()->effectiveDevicePixelRatio() : 1.0;
  const QSize pixels(static_cast<int>(std::ceil(width() * scale)), static_cast<int>(std::ceil(height() * scale)));
  if (pixels.isEmpty()) return;
  if (_cache.size() != pixels) _cache = _render(pixels, scale);
  painter->drawImage(QRectF(0, 0, width(), height()), _cache);
}

QImage CardShadow::_render(QSize pixels, qreal scale) const {
  // The shape's coverage, blurred, then tinted with the colour.
  QImage mask(pixels, QImage::Format_Alpha8);
  mask.fill(0);
  {
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    const qreal inset = _blur * scale;
    shape.addRoundedRect(QRectF(inset, inset, pixels.width() - 2 * inset, pixels.height() - 2 * inset), _radius * scale,
                         _radius * scale);
    p.fillPath(shape, Qt::black);
  }
  const auto w = static_cast<std::size_t>(pixels.width());
  const auto h = static_cast<std::size_t>(pixels.height());
  std::vector<float> alpha(w * h);
  for (std::size_t y = 0; y < h; ++y) {
    const uchar* row = mask.constScanLine(static_cast<int>(y));
    for (std::size_t x = 0; x < w; ++x) alpha[y * w + x] = row[x] / 255.f;
  }
  gaussianBlur(alpha, w, h, _blur * scale / 2);

  QImage out(pixels, QImage::Format_ARGB32_Premultiplied);
  const float opacity = static_cast<float>(_color.alphaF());
  for (std::size_t y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(static_cast<int>(y)));
    for (std::size_t x = 0; x < w; ++x) {
      const long a = std::clamp(std::lround(alpha[y * w + x] * opacity * 255), 0L, 255L);
      row[x] = qPremultiply(qRgba(_color.red(), _color.green(), _color.blue(), static_cast<int>(a)));
    }
  }
  return out;
}

}  // namespace talpex
