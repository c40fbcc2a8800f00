#include "testing/ui/screenshot_writer.h"

#include <QColor>

#include <stdexcept>

namespace talpex::testkit::screenshot_writer {
namespace {

bool offWhite(QRgb p) {
  constexpr int kNear = 245;
  return qAlpha(p) < kNear || qRed(p) < kNear || qGreen(p) < kNear || qBlue(p) < kNear;
}

}  // namespace

std::string blankReason(const QImage& source, const QRect& card) {
  if (source.isNull()) return "no image";
  const QImage image = source.convertToFormat(QImage::Format_ARGB32);
  const QRgb first = image.pixel(0, 0);
  bool oneColour = true;
  for (int y = 0; y < image.height() && oneColour; ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) != first) {
        oneColour = false;
        break;
      }
    }
  }
  if (oneColour) return "the whole image is one colour";
  const QRect area = card.adjusted(kCardInset, kCardInset, -kCardInset, -kCardInset).intersected(image.rect());
  if (area.isEmpty()) return "the card lies outside the image";
  long off = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) off += offWhite(image.pixel(x, y)) ? 1 : 0;
  }
  const long total = static_cast<long>(area.width()) * area.height();
  if (off * 100 < total) return "fewer than 1 % of the card's pixels are off white";
  return "";
}

std::filesystem::path save(const QImage& image, const std::string& language, const std::string& state,
                           const QRect& card) {
  if (const std::string reason = blankReason(image, card); !reason.empty()) {
    throw std::runtime_error("blank screenshot " + language + "/" + state + ": " + reason);
  }
  const std::filesystem::path folder = std::filesystem::path(TALPEX_SCREENSHOT_DIR) / language;
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / (state + ".png");
  if (!image.save(QString::fromStdString(file.string()), "PNG")) {
    throw std::runtime_error("screenshot not written: " + file.string());
  }
  return file;
}

}  // namespace talpex::testkit::screenshot_writer
