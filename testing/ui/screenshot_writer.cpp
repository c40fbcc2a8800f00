#include "testing/ui/screenshot_writer.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSaveFile>
#include <QTest>

#include <algorithm>
#include <stdexcept>

#include "app/l10n/app_localizations.h"
#include "app/l10n/locale.h"
#include "app/ui/qt/ui_context.h"
#include "testing/ui/scene_checks.h"
#include "testing/ui/ui_app.h"
#include "testing/ui/ui_scene.h"

namespace talpex::testkit::screenshot_writer {
namespace {

bool offWhite(QRgb p) {
  constexpr int kNear = 245;
  return qAlpha(p) < kNear || qRed(p) < kNear || qGreen(p) < kNear || qBlue(p) < kNear;
}

void write(const QImage& image, const std::string& language, const std::string& state, const QRect& area) {
  if (const std::string reason = blankReason(image, area); !reason.empty()) {
    throw std::runtime_error("blank screenshot " + language + "/" + state + ": " + reason);
  }
  const std::filesystem::path folder = std::filesystem::path(TALPEX_SCREENSHOT_DIR) / language;
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / (state + ".png");
  // A lighter compression than the default: the same pictures a tenth larger
  // in about half the time, for the hundreds a run writes.
  constexpr int kQuality = 70;
  // Whole or not at all: tests running side by side may write the same
  // picture (an English walk's and a run in that language).
  QSaveFile out(QString::fromStdString(file.string()));
  if (!out.open(QIODevice::WriteOnly) || !image.save(&out, "PNG", kQuality) || !out.commit()) {
    throw std::runtime_error("screenshot not written: " + file.string());
  }
}

// Whether the object's tree is still on its way to a state: an animation
// of a set length runs (a cross-fade that a new text set off) or a one-shot
// Timer is due (a change that waits for its siblings). A looping animation
// (a busy ring) and a repeating timer never end and do not count.
bool animating(const QObject& object) {
  constexpr int kInfinite = -1;  // Animation.Infinite
  if (object.inherits("QQuickAbstractAnimation") && object.property("running").toBool() &&
      object.property("loops").toInt() != kInfinite) {
    return true;
  }
  if (object.inherits("QQmlTimer") && object.property("running").toBool() && !object.property("repeat").toBool()) {
    return true;
  }
  const auto& children = object.children();
  if (std::any_of(children.begin(), children.end(), [](const QObject* c) { return animating(*c); })) return true;
  // A scene's root and the popups hang from the window's items without being their children.
  const auto* item = qobject_cast<const QQuickItem*>(&object);
  if (item == nullptr) return false;
  const auto items = item->childItems();
  return std::any_of(items.begin(), items.end(),
                     [&](const QQuickItem* c) { return c->parent() != item && animating(*c); });
}

// Puts the scene's own language back however the walk ends.
class LocaleWalk {
 public:
  LocaleWalk(UiScene& scene, const std::string& own, const Shot& shot) : _scene(scene), _own(own), _shot(shot) {}
  ~LocaleWalk() {
    if (_moved) (void)enter(_own);
  }
  LocaleWalk(const LocaleWalk&) = delete;
  LocaleWalk& operator=(const LocaleWalk&) = delete;

  // False when an animation still ran after 5 s.
  bool enter(const std::string& language) {
    _moved = language != _own;
    UiApp::instance().context().applyLocale(locale::parse(language));
    if (_shot.relocalize) _shot.relocalize(language);
    // What the switch queued (a layout's late pass, a list's delegates),
    // and the animations it set off: the picture is of the state reached.
    QCoreApplication::processEvents();
    return QTest::qWaitFor([this] { return !animating(*_scene.window().contentItem()); });
  }

 private:
  UiScene& _scene;
  const std::string& _own;
  const Shot& _shot;
  bool _moved = false;
};

// The picture drawn over the probe's ground, as the checks look at it.
QImage overProbe(const QImage& picture) {
  QImage out(picture.size(), QImage::Format_RGB32);
  out.fill(scene_checks::kProbeGround);
  QPainter painter(&out);
  painter.drawImage(0, 0, picture);
  return out;
}

// The frame's faults once every busy ring had its time for a first paint,
// and the picture they were found in when one is asked for.
std::vector<scene_checks::Fault> faultsOf(UiScene& scene, QImage* picture) {
  using Kind = scene_checks::Fault::Kind;
  // Generous for a loaded machine; a ring that is drawn ends the wait early.
  constexpr int kFirstPaintTries = 200;
  for (int attempt = 1;; ++attempt) {
    QImage probe;
    if (picture != nullptr) {
      *picture = scene.grab();
      probe = overProbe(*picture);
    } else {
      probe = scene.render(scene_checks::kProbeGround);
    }
    auto found = scene_checks::faults(scene.window(), probe, kFrameCard);
    const bool waiting =
        std::any_of(found.begin(), found.end(), [](const auto& f) { return f.kind == Kind::ringNotDrawn; });
    if (!waiting || attempt == kFirstPaintTries) return found;
    QTest::qWait(25);
  }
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

const std::vector<std::string>& languages() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const Locale& l : app_localizations::supportedLocales()) out.push_back(locale::toString(l));
    return out;
  }();
  return names;
}

void save(UiScene& scene, const std::string& language, const std::string& state, const Shot& shot) {
  if (!shot.keepPointer) {
    // As the pointer leaving the window: the window drops every hover and
    // the pointer's place.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&scene.window(), &leave);
  }
  const auto pictured = [&](const std::string& l) {
    return shot.pictures == Pictures::allLanguages || l == language ||
           std::find(shot.also.begin(), shot.also.end(), l) != shot.also.end();
  };
  // The scene's own language first, as the test left it, then the others.
  std::vector<std::string> order{language};
  for (const std::string& l : languages()) {
    if (l != language && (shot.walk || pictured(l))) order.push_back(l);
  }
  std::string report;
  {
    LocaleWalk walk(scene, language, shot);
    for (const std::string& l : order) {
      if (l != language && !walk.enter(l)) report += "\n  " + l + ": still animating 5 s after the switch";
      QImage picture;
      for (const scene_checks::Fault& fault : faultsOf(scene, pictured(l) ? &picture : nullptr)) {
        report += "\n  " + l + ": " + fault.text;
      }
      if (pictured(l)) write(picture, l, state, shot.blankArea);
    }
  }
  // The test goes on to its later states, so that one run shows every fault.
  if (!report.empty()) ADD_FAILURE() << "screen " << language << "/" << state << " as a person sees it:" << report;
}

void saveImage(const QImage& image, const std::string& language, const std::string& state, const QRect& blankArea) {
  write(image, language, state, blankArea);
}

}  // namespace talpex::testkit::screenshot_writer
