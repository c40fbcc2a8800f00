#pragma once

#include <QColor>
#include <QImage>
#include <QSize>

namespace talpex::shadow_tiles {

// A card's soft shadow: a rounded shape inset by `blur` from the shadow's
// edges, with corners of `radius`, blurred (sigma half the blur) and tinted
// with `color`; lengths in logical pixels, drawn at `scale` device pixels
// per logical one.
struct Shape {
  qreal radius = 0;
  qreal blur = 0;
  QColor color;
  qreal scale = 1;

  bool operator==(const Shape&) const = default;
};

// How far from each end of an axis the shadow still changes along it, in
// device pixels: the shape's inset and corner plus the blur's reach inwards.
// Beyond that, every line across the axis is the same.
int cornerPixels(const Shape& shape);

// The shadow of `shape` covering `pixels` exactly.
QImage render(QSize pixels, const Shape& shape);

// What an item of `pixels` device pixels draws, stretched: along an axis at
// least 2 * cornerPixels + 1 long, a tile of that length whose middle line
// stretches; along a shorter one, the item's own length. Made once per
// shape and size and shared by every item that draws it (any thread).
struct Tile {
  QImage image;
  bool stretchesX = false;
  bool stretchesY = false;
  int corner = 0;  // cornerPixels(shape)
};
Tile tile(QSize pixels, const Shape& shape);

}  // namespace talpex::shadow_tiles
