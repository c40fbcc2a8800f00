#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QImage>
#include <QRect>

namespace talpex::testkit {

class UiScene;

namespace screenshot_writer {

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

// Which languages a saved state's picture is written in.
enum class Pictures {
  own,           // the scene's language, and the shot's `also`
  allLanguages,  // a screen's main state: all ten
};

struct Shot {
  Pictures pictures = Pictures::own;
  // Further languages to write (the long texts of de, fr and ru, say).
  std::vector<std::string> also{};
  // Where the blank check looks (ScreenShell's card unless the scene shows
  // something smaller).
  QRect blankArea = kFrameCard;
  // Whether the other nine languages are checked too. A test that goes
  // through the same states in several languages walks in one of its runs
  // (the English one) and checks only its own language in the others.
  bool walk = true;
  // Whether the picture shows what the pointer rests on (a hovered row, a
  // tooltip). Otherwise the pointer leaves the window first, so that no
  // row keeps the hover of the test's last click, nor takes one as a
  // language's layout moves it under the pointer.
  bool keepPointer = false;
  // Shows again what the engine side had put into words for the scene's
  // language (a date, say) in the language given, before it is checked.
  std::function<void(const std::string&)> relocalize{};
};

// The ten languages of the texts, as the pictures' folders name them (en,
// zh_TW, ...), in the application's order.
const std::vector<std::string>& languages();

// A named state of the scene, as a person sees it: takes the pointer out
// of the window (unless the shot keeps it), switches the scene's locale in
// place through all ten languages (unless the shot does not walk)
// and checks each drawn frame (scene_checks::faults), once the animations
// and one-shot timers a switch set off have ended (a still running one is a
// failure after 5 s) and its busy rings had their time for a first paint; writes
// <build>/screenshots/<language>/<state>.png for the languages the shot
// asks for, then goes back to `language`. Every fault of every language is
// a failure of the running test, which goes on (the pictures are written
// all the same, to be looked at); std::runtime_error for a blank picture or
// a failed write.
void save(UiScene& scene, const std::string& language, const std::string& state, const Shot& shot = {});

// A picture that is no scene of ours (a grab of a real window on a display):
// written as it is to <build>/screenshots/<language>/<state>.png, once the
// blank check within `blankArea` passed; std::runtime_error for a blank
// picture or a failed write.
void saveImage(const QImage& image, const std::string& language, const std::string& state,
               const QRect& blankArea = kFrameCard);

}  // namespace screenshot_writer
}  // namespace talpex::testkit
