#include "testing/ui/scene_checks.h"

#include <QJSValue>
#include <QMetaObject>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace talpex::testkit::scene_checks {
namespace {

// Texts that may be drawn in another format than plain, by objectName: none.
const QStringList kNotPlainAllowed{};

constexpr int kCardRadius = 24;
// How far outside the card's shape a pixel may be part of its smoothed edge.
constexpr double kEdge = 1.5;

// The type's name as QML knows it ("Spinner", not "Spinner_QMLTYPE_12").
QString typeName(const QMetaObject* meta) {
  QString name = QString::fromLatin1(meta->className());
  const qsizetype cut = name.indexOf(QStringLiteral("_QML"));
  return cut > 0 ? name.left(cut) : name;
}

bool isType(const QObject& object, const QString& name) {
  for (const QMetaObject* meta = object.metaObject(); meta != nullptr; meta = meta->superClass()) {
    if (typeName(meta) == name) return true;
  }
  return false;
}

// Seen by a person: visible all the way up and not faded out.
bool shown(const QQuickItem& item) {
  if (!item.isVisible()) return false;
  qreal opacity = 1;
  for (const QQuickItem* i = &item; i != nullptr; i = i->parentItem()) opacity *= i->opacity();
  return opacity > 0.02;
}

std::string describe(const QQuickItem& item) {
  QString out = item.objectName().isEmpty() ? typeName(item.metaObject()) : item.objectName();
  for (const QQuickItem* up = item.parentItem(); up != nullptr; up = up->parentItem()) {
    if (!up->objectName().isEmpty()) {
      out += QStringLiteral(" in ") + up->objectName();
      break;
    }
  }
  const QString text = item.property("text").toString();
  if (!text.isEmpty()) {
    out += QStringLiteral(" \"") + (text.size() > 48 ? text.left(47) + QChar(0x2026) : text) + QStringLiteral("\"");
  }
  return out.toStdString();
}

bool isText(const QQuickItem& item) { return item.inherits("QQuickText") || item.inherits("QQuickTextEdit"); }

bool isRing(const QQuickItem& item) {
  return isType(item, QStringLiteral("Spinner")) ||
         (item.inherits("QQuickBusyIndicator") && item.property("running").toBool());
}

// The part of the item in sight: inside every clipping parent (a list's
// rows past its end, the other page of a swipe view are out of it).
QRect inSight(const QQuickItem& item, const QRect& window) {
  QRectF rect = item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
  for (const QQuickItem* up = item.parentItem(); up != nullptr; up = up->parentItem()) {
    if (up->clip()) rect &= up->mapRectToScene(QRectF(0, 0, up->width(), up->height()));
  }
  return rect.toAlignedRect() & window;
}

// Whether anything is drawn in the ring's box: a share of its pixels stands
// out from the ground at the box's corner, which the ring never covers.
bool ringDrawn(const QRect& box, const QImage& frame) {
  if (box.width() < 4 || box.height() < 4) return false;
  const QRgb ground = frame.pixel(box.topLeft());
  long marked = 0;
  for (int y = box.top(); y <= box.bottom(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
    for (int x = box.left(); x <= box.right(); ++x) {
      const QRgb p = row[x];
      const int diff =
          std::abs(qRed(p) - qRed(ground)) + std::abs(qGreen(p) - qGreen(ground)) + std::abs(qBlue(p) - qBlue(ground));
      marked += diff > 60 ? 1 : 0;
    }
  }
  return marked * 25 >= static_cast<long>(box.width()) * box.height();
}

// The pixel size a label is drawn at: a fitted label's own, not its font's.
int drawnSize(const QQuickItem& label) {
  return qvariant_cast<QJSValue>(label.property("fontInfo")).property(QStringLiteral("pixelSize")).toInt();
}

// The shown buttons among the item's children whose labels fit themselves
// to their room read alike: one drawn size for all of them.
void labelSizes(const QQuickItem& item, std::vector<Fault>& out) {
  std::vector<std::pair<const QQuickItem*, int>> fitted;
  for (const QQuickItem* child : item.childItems()) {
    if (!shown(*child) || !child->inherits("QQuickAbstractButton")) continue;
    const auto* label = child->property("contentItem").value<QQuickItem*>();
    // Text.FixedSize is 0.
    if (label == nullptr || !label->inherits("QQuickText") || label->property("fontSizeMode").toInt() == 0) continue;
    fitted.emplace_back(child, drawnSize(*label));
  }
  for (const auto& [button, size] : fitted) {
    if (size == fitted.front().second) continue;
    out.push_back({Fault::Kind::mixedLabelSizes, describe(*button) + ": its label drawn at " + std::to_string(size) +
                                                     " px beside " + describe(*fitted.front().first) + " at " +
                                                     std::to_string(fitted.front().second) + " px"});
  }
}

void walk(const QQuickItem& item, const QImage& frame, std::vector<Fault>& out) {
  if (!shown(item)) return;
  labelSizes(item, out);
  if (isRing(item)) {
    // A ring scrolled or swiped out of sight draws nothing, rightly.
    const QRect box = inSight(item, frame.rect());
    if (!box.isEmpty() && !ringDrawn(box, frame)) {
      out.push_back({Fault::Kind::ringNotDrawn, describe(item) + ": the busy ring is not drawn"});
    }
    return;
  }
  if (isText(item) && !item.property("text").toString().isEmpty()) {
    // PlainText is 0 in the enums of Text and TextEdit alike.
    if (item.property("textFormat").toInt() != 0 && !kNotPlainAllowed.contains(item.objectName())) {
      out.push_back({Fault::Kind::notPlain, describe(item) + ": drawn in a format other than plain text"});
    }
    if (item.property("truncated").toBool() && !item.property("cutWithEllipsis").toBool()) {
      out.push_back({Fault::Kind::cut, describe(item) + ": cut"});
    }
  }
  for (const QQuickItem* child : item.childItems()) walk(*child, frame, out);
}

// The part of row y (through the pixels' centres) that the card's shape
// covers, edge included: [from, to], empty (from > to) when none.
std::pair<double, double> cardSpan(int y, const QRect& card) {
  const double left = card.x(), top = card.y();
  const double right = left + card.width(), bottom = top + card.height();
  const double cy = y + 0.5;
  const double dy = std::max(std::max(top + kCardRadius - cy, 0.0), cy - (bottom - kCardRadius));
  const double reach = kCardRadius + kEdge;
  if (cy < top - kEdge || cy > bottom + kEdge || dy > reach) return {1, 0};
  const double w = std::sqrt(reach * reach - dy * dy);
  return {std::max(left + kCardRadius - w, left - kEdge), std::min(right - kCardRadius + w, right + kEdge)};
}

// At least half opaque, drawn over kProbeGround: what differs from magenta
// under a translucent dark layer needs at least that much paint.
bool halfOpaque(QRgb p) {
  const int r = qRed(p), g = qGreen(p), b = qBlue(p);
  return 2 * std::max(std::max(g, 255 - r), std::max(255 - b, std::abs(r - b))) >= 255;
}

void outsideCard(const QImage& frame, const QRect& card, std::vector<Fault>& out) {
  QRect spill;
  long count = 0;
  for (int y = 0; y < frame.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
    const auto [from, to] = cardSpan(y, card);
    for (int x = 0; x < frame.width(); ++x) {
      const double cx = x + 0.5;
      if ((cx >= from && cx <= to) || !halfOpaque(row[x])) continue;
      ++count;
      spill |= QRect(x, y, 1, 1);
    }
  }
  if (count > 0) {
    out.push_back({Fault::Kind::outsideCard, std::to_string(count) + " opaque pixels outside the screen card, x " +
                                                 std::to_string(spill.left()) + "-" + std::to_string(spill.right()) +
                                                 ", y " + std::to_string(spill.top()) + "-" +
                                                 std::to_string(spill.bottom())});
  }
}

}  // namespace

std::vector<Fault> faults(QQuickWindow& window, const QImage& source, const QRect& card) {
  const QImage frame = source.convertToFormat(QImage::Format_RGB32);
  std::vector<Fault> out;
  walk(*window.contentItem(), frame, out);
  outsideCard(frame, card, out);
  return out;
}

}  // namespace talpex::testkit::scene_checks
