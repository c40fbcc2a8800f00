#include "app/ui/qt/shadow_tiles.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace talpex::shadow_tiles {
namespace {

// The box radius of each of the three passes that approximate a Gaussian
// of `sigma`.
std::size_t boxRadius(double sigma) {
  return static_cast<std::size_t>(std::max(1L, std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
}

// A rounded rectangle by its centre, half extents and corner radius. Its
// coverage of a pixel comes from the signed distance of the pixel's centre
// to the outline: a one-pixel ramp across the edge, as an antialiased fill
// draws it, without the raster engine (which spreads large fills over a
// pool of threads, each with memory of its own).
struct RoundedRect {
  double cx, cy, halfWidth, halfHeight, radius;

  float coverage(double x, double y) const {
    const double r = std::min({radius, std::max(halfWidth, 0.0), std::max(halfHeight, 0.0)});
    const double qx = std::abs(x - cx) - (halfWidth - r);
    const double qy = std::abs(y - cy) - (halfHeight - r);
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    const double distance = outside + std::min(std::max(qx, qy), 0.0) - r;
    return static_cast<float>(std::clamp(0.5 - distance, 0.0, 1.0));
  }
};

double sigmaOf(const Shape& shape) { return shape.blur * shape.scale / 2; }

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

void gaussianBlur(std::vector<float>& alpha, std::size_t width, std::size_t height, double sigma) {
  if (sigma <= 0) return;
  const std::size_t radius = boxRadius(sigma);
  std::vector<float> line;
  for (int pass = 0; pass < 3; ++pass) {
    for (std::size_t y = 0; y < height; ++y) boxLine(alpha, y * width, 1, width, radius, line);
    for (std::size_t x = 0; x < width; ++x) boxLine(alpha, x, width, height, radius, line);
  }
}

// Tiles by shape and tile size. Items that stretch along both axes share one
// tile whatever their size; the others (small items) have few sizes, since
// the screens fix them, so the cache starts over rather than grow without
// bound.
constexpr std::size_t kMaxTiles = 64;
using Key = std::tuple<qreal, qreal, QRgb, qreal, int, int>;
std::mutex gLock;
std::map<Key, QImage>& tiles() {
  static auto* made = new std::map<Key, QImage>();  // for the whole process
  return *made;
}

}  // namespace

int cornerPixels(const Shape& shape) {
  const double reach = sigmaOf(shape) > 0 ? 3.0 * static_cast<double>(boxRadius(sigmaOf(shape))) : 0.0;
  return static_cast<int>(std::ceil((shape.blur + shape.radius) * shape.scale + reach));
}

QImage render(QSize pixels, const Shape& shape) {
  // The shape's coverage, blurred, then tinted with the colour.
  const auto w = static_cast<std::size_t>(pixels.width());
  const auto h = static_cast<std::size_t>(pixels.height());
  std::vector<float> alpha(w * h);
  const double inset = shape.blur * shape.scale;
  const RoundedRect outline{w / 2.0, h / 2.0, w / 2.0 - inset, h / 2.0 - inset, shape.radius * shape.scale};
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) alpha[y * w + x] = outline.coverage(x + 0.5, y + 0.5);
  }
  gaussianBlur(alpha, w, h, sigmaOf(shape));

  QImage out(pixels, QImage::Format_ARGB32_Premultiplied);
  const float opacity = static_cast<float>(shape.color.alphaF());
  const int red = shape.color.red();
  const int green = shape.color.green();
  const int blue = shape.color.blue();
  for (std::size_t y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(static_cast<int>(y)));
    for (std::size_t x = 0; x < w; ++x) {
      const long a = std::clamp(std::lround(alpha[y * w + x] * opacity * 255), 0L, 255L);
      row[x] = qPremultiply(qRgba(red, green, blue, static_cast<int>(a)));
    }
  }
  return out;
}

Tile tile(QSize pixels, const Shape& shape) {
  Tile out;
  out.corner = cornerPixels(shape);
  const int stretched = 2 * out.corner + 1;
  out.stretchesX = pixels.width() >= stretched;
  out.stretchesY = pixels.height() >= stretched;
  const QSize size(out.stretchesX ? stretched : pixels.width(), out.stretchesY ? stretched : pixels.height());
  const Key key{shape.radius, shape.blur, shape.color.rgba(), shape.scale, size.width(), size.height()};
  std::lock_guard guard(gLock);
  auto& cache = tiles();
  if (auto found = cache.find(key); found != cache.end()) {
    out.image = found->second;
    return out;
  }
  if (cache.size() >= kMaxTiles) cache.clear();
  out.image = render(size, shape);
  cache.emplace(key, out.image);
  return out;
}

}  // namespace talpex::shadow_tiles
