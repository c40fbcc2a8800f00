#pragma once

#include <filesystem>
#include <string>

#include <QImage>
#include <QRect>

namespace talpex::testkit::screenshot_writer {

// Why the image is blank, "" when it is not: all of it one colour, or fewer
// than 1 % of the pixels inside `card` off white (a card that drew nothing).
std::string blankReason(const QImage& image, const QRect& card);

// Saves a named state as <build>/screenshots/<language>/<state>.png and gives
// the path. std::runtime_error, with nothing saved, for a blank image or a
// failed write.
std::filesystem::path save(const QImage& image, const std::string& language, const std::string& state,
                           const QRect& card);

}  // namespace talpex::testkit::screenshot_writer
