#pragma once

#include <filesystem>
#include <string>

#include <QImage>
#include <QRect>

namespace talpex::testkit::screenshot_writer {

// The screen card of ScreenShell in a 350 x 440 scene.
inline const QRect kFrameCard{40, 40, 270, 360};
// How far in from the card's edge the blank check looks: past the 1-px
// border and the 24-px rounded corners, so an empty white card counts as
// blank.
constexpr int kCardInset = 8;

// Why the image is blank, "" when it is not: all of it one colour, or fewer
// than 1 % of the pixels inside `card` (kCardInset in from its edge) off
// white (a screen that drew nothing in its card).
std::string blankReason(const QImage& image, const QRect& card = kFrameCard);

// Saves a named state as <build>/screenshots/<language>/<state>.png and gives
// the path. std::runtime_error, with nothing saved, for a blank image or a
// failed write.
std::filesystem::path save(const QImage& image, const std::string& language, const std::string& state,
                           const QRect& card = kFrameCard);

}  // namespace talpex::testkit::screenshot_writer
