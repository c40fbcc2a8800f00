// Renders an SVG picture as a square PNG of the given size: the product's
// logo becomes the install tree's 256-px hicolor icon. A build step, not
// part of the product.
//
//   talpex-icon SVG PNG SIZE

#include <cstdlib>
#include <iostream>

#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: talpex-icon SVG PNG SIZE\n";
    return 2;
  }
  const int size = std::atoi(argv[3]);
  QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
  if (!svg.isValid() || size <= 0) {
    std::cerr << "talpex-icon: cannot read " << argv[1] << "\n";
    return 1;
  }
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter);
  }
  if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::cerr << "talpex-icon: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
