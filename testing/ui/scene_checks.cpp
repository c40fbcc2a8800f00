#include "testing/ui/scene_checks.h"

#include <QJSValue>
#include <QMetaObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>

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

// ---- Names cut before what tells them apart

// The white space and digits that end a text ("" when it ends in no
// number): what tells two nodes, or devices, of one name apart.
QString trailingNumber(const QString& text) {
  qsizetype digits = text.size();
  while (digits > 0 && text[digits - 1].isDigit()) --digits;
  qsizetype space = digits;
  while (space > 0 && text[space - 1].isSpace()) --space;
  return digits < text.size() && space < digits && space > 0 ? text.mid(space) : QString();
}

// Whether a text that may be cut with an ellipsis lost the number at the
// end of what it stands for (its `wholeText`, or its own text): Qt cut its
// end, or its own shortened form ends otherwise.
std::string numberLost(const QQuickItem& text) {
  const QString shown = text.property("text").toString();
  const QVariant declared = text.property("wholeText");
  const QString whole = declared.isValid() ? declared.toString() : shown;
  const QString number = trailingNumber(whole);
  if (number.isEmpty()) return "";
  // Text's elide modes are Qt's: a cut at the left or in the middle keeps the end.
  const int elide = text.property("elide").toInt();
  const bool endCut = text.property("truncated").toBool() && elide != Qt::ElideLeft && elide != Qt::ElideMiddle;
  if (endCut || !shown.endsWith(number)) {
    return "\"" + whole.toStdString() + "\" cut without its number \"" + number.trimmed().toStdString() + "\"";
  }
  return "";
}

// ---- Texts cut by a clipping parent

// How far off a line's edge a clip may fall (the lines' fractional heights).
constexpr qreal kLineSlack = 1.5;

QRectF sceneRect(const QQuickItem& item) { return item.mapRectToScene(QRectF(0, 0, item.width(), item.height())); }

// Where the text's lines are drawn: its laid-out text, padding and
// alignment included (Text's own bounding rectangle).
QRectF linesOf(const QQuickItem& text) { return text.mapRectToScene(text.boundingRect()); }

// Whether a cut `depth` px down from the first line's top falls between two
// lines `step` px apart.
bool betweenLines(qreal depth, qreal step) {
  const qreal into = std::fmod(std::max(depth, 0.0), step);
  return into <= kLineSlack || step - into <= kLineSlack;
}

// Whether the view may cut the text across its line: a list's row, or a
// part of a scrolling page, shown in part says that the view goes on; a
// view that scrolls one long text (the most of its content) shows whole
// lines, as its lines cut in half say nothing.
bool rowInPart(const QQuickItem& view, const QQuickItem& text) {
  if (view.inherits("QQuickItemView")) return true;
  return view.inherits("QQuickFlickable") && 2 * text.height() < view.property("contentHeight").toReal();
}

// How the clipping parents cut the text, "" when they leave it whole (or
// out of sight altogether: a row past a list's end, another page). Each
// parent is held against what the ones inside it left.
std::string viewCut(const QQuickItem& text) {
  const QRectF lines = linesOf(text);
  if (lines.isEmpty()) return "";
  QRectF seen = lines;
  std::string cut;
  const qreal step = lines.height() / std::max(1, text.property("lineCount").toInt());
  for (const QQuickItem* up = text.parentItem(); up != nullptr; up = up->parentItem()) {
    if (!up->clip()) continue;
    const QRectF view = sceneRect(*up);
    const QRectF left = seen & view;
    if (left.width() < 1 || left.height() < 1) return "";
    if (cut.empty()) {
      if (left.left() > seen.left() + kLineSlack || left.right() < seen.right() - kLineSlack) {
        cut = "cut at its side by " + describe(*up);
      } else if (!rowInPart(*up, text)) {
        const bool top = left.top() > seen.top() + kLineSlack && !betweenLines(left.top() - lines.top(), step);
        const bool bottom =
            left.bottom() < seen.bottom() - kLineSlack && !betweenLines(left.bottom() - lines.top(), step);
        if (top || bottom) cut = "a line cut by " + describe(*up);
      }
    }
    seen = left;
  }
  return cut;
}

// ---- Text views that show too few lines

// The text a Flickable scrolls when its content is mostly that one text
// (the notes of a release, a message), else null.
const QQuickItem* scrolledText(const QQuickItem& view) {
  const auto* content = view.property("contentItem").value<QQuickItem*>();
  if (content == nullptr) return nullptr;
  std::vector<const QQuickItem*> stack{content};
  while (!stack.empty()) {
    const QQuickItem* item = stack.back();
    stack.pop_back();
    if (!shown(*item)) continue;
    if (item->inherits("QQuickText") && !item->property("text").toString().isEmpty() && !rowInPart(view, *item)) {
      return item;
    }
    for (const QQuickItem* child : item->childItems()) stack.push_back(child);
  }
  return nullptr;
}

// Whether a view of one text shows fewer whole lines than its floor (its
// `floorLines`, else two: one line under a scroll thumb reads as a sentence
// cut off), or than all the text's lines when they are fewer.
std::string tooFewLines(const QQuickItem& view) {
  if (view.inherits("QQuickItemView")) return "";
  const QQuickItem* text = scrolledText(view);
  if (text == nullptr) return "";
  const int lines = text->property("lineCount").toInt();
  const qreal height = linesOf(*text).height();
  if (lines <= 0 || height <= 0) return "";
  const QVariant declared = view.property("floorLines");
  constexpr int kFloor = 2;
  const int floor = std::min(lines, declared.isValid() ? declared.toInt() : kFloor);
  const auto whole = static_cast<int>(std::floor((view.height() + kLineSlack) / (height / lines)));
  if (whole >= floor) return "";
  return describe(view) + ": shows " + std::to_string(whole) + " whole line(s) of " + std::to_string(lines) +
         ", fewer than its " + std::to_string(floor);
}

// ---- Views that hide what they hold without a sign

// A vertical scroll bar of the view drawn in sight: the view's own
// (ScrollBar.vertical) or its ScrollView's, beside it.
bool scrollBarDrawn(const QQuickItem& view) {
  QList<QQuickItem*> near = view.childItems();
  if (view.parentItem() != nullptr) near += view.parentItem()->childItems();
  for (const QQuickItem* bar : near) {
    if (!bar->inherits("QQuickScrollBar") || bar->property("orientation").toInt() != Qt::Vertical) continue;
    const auto* handle = bar->property("contentItem").value<QQuickItem*>();
    if (shown(*bar) && handle != nullptr && shown(*handle) && bar->property("size").toReal() < 1) return true;
  }
  return false;
}

// A ListView's rows as made now (not its header, footer or highlight).
std::vector<const QQuickItem*> rowsOf(const QQuickItem& list) {
  std::vector<const QQuickItem*> rows;
  const auto* content = list.property("contentItem").value<QQuickItem*>();
  if (content == nullptr) return rows;
  const QList<QQuickItem*> others{list.property("headerItem").value<QQuickItem*>(),
                                  list.property("footerItem").value<QQuickItem*>(),
                                  list.property("highlightItem").value<QQuickItem*>()};
  for (const QQuickItem* row : content->childItems()) {
    if (!others.contains(row) && shown(*row)) rows.push_back(row);
  }
  return rows;
}

QQuickItem* listRow(const QQuickItem& list, int index) {
  QQuickItem* row = nullptr;
  QMetaObject::invokeMethod(const_cast<QQuickItem*>(&list), "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row),
                            Q_ARG(int, index));
  return row;
}

// Whether a shown text of the view's content lies above or below it (as
// far as the clips inside the view leave it in sight), or a list's first
// or last row is not made at all.
bool overflows(const QQuickItem& view) {
  const QRectF area = sceneRect(view);
  if (view.inherits("QQuickItemView")) {
    const int count = view.property("count").toInt();
    if (count > 0 && (listRow(view, 0) == nullptr || listRow(view, count - 1) == nullptr)) return true;
  }
  const auto* content = view.property("contentItem").value<QQuickItem*>();
  if (content == nullptr) return false;
  std::vector<std::pair<const QQuickItem*, QRectF>> stack{{content, QRectF()}};
  while (!stack.empty()) {
    const auto [item, clipped] = stack.back();
    stack.pop_back();
    if (!shown(*item)) continue;
    QRectF within = clipped;
    if (item != content && item->clip()) within = within.isNull() ? sceneRect(*item) : within & sceneRect(*item);
    if (item->inherits("QQuickText") && !item->property("text").toString().isEmpty()) {
      const QRectF lines = within.isNull() ? linesOf(*item) : linesOf(*item) & within;
      if (!lines.isEmpty() &&
          (lines.top() < area.top() - kLineSlack || lines.bottom() > area.bottom() + kLineSlack)) {
        return true;
      }
    }
    for (const QQuickItem* child : item->childItems()) stack.emplace_back(child, within);
  }
  return false;
}

// Whether the item is cut by the view's top or bottom edge with a fair
// share of it in sight and a fair share beyond.
bool inPartAtAnEdge(const QRectF& r, const QRectF& area) {
  const qreal share = std::max(6.0, r.height() / 4);
  const qreal inTop = r.bottom() - area.top(), outTop = area.top() - r.top();
  const qreal inBottom = area.bottom() - r.top(), outBottom = r.bottom() - area.bottom();
  return (inTop >= share && outTop >= share) || (inBottom >= share && outBottom >= share);
}

// A row in part at the view's edge: one of a list's rows, or a text of a
// page.
bool partRowShown(const QQuickItem& view) {
  const QRectF area = sceneRect(view);
  if (view.inherits("QQuickItemView")) {
    for (const QQuickItem* row : rowsOf(view)) {
      if (inPartAtAnEdge(sceneRect(*row), area)) return true;
    }
    return false;
  }
  const auto* content = view.property("contentItem").value<QQuickItem*>();
  std::vector<const QQuickItem*> stack{content};
  while (!stack.empty()) {
    const QQuickItem* item = stack.back();
    stack.pop_back();
    if (item == nullptr || !shown(*item)) continue;
    if (item->inherits("QQuickText") && !item->property("text").toString().isEmpty() && rowInPart(view, *item) &&
        inPartAtAnEdge(linesOf(*item), area)) {
      return true;
    }
    for (const QQuickItem* child : item->childItems()) stack.push_back(child);
  }
  return false;
}

std::string hiddenOverflow(const QQuickItem& view) {
  if (!overflows(view) || scrollBarDrawn(view) || partRowShown(view)) return "";
  return describe(view) + ": goes on past its view with no scroll bar or row in part in sight";
}

void walk(const QQuickItem& item, const QImage& frame, std::vector<Fault>& out) {
  if (!shown(item)) return;
  labelSizes(item, out);
  if (item.inherits("QQuickFlickable")) {
    if (std::string fault = hiddenOverflow(item); !fault.empty()) {
      out.push_back({Fault::Kind::hiddenOverflow, std::move(fault)});
    }
    if (std::string fault = tooFewLines(item); !fault.empty()) {
      out.push_back({Fault::Kind::tooFewLines, std::move(fault)});
    }
  }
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
    if (item.property("cutWithEllipsis").toBool()) {
      if (const std::string lost = numberLost(item); !lost.empty()) {
        out.push_back({Fault::Kind::numberCut, describe(item) + ": " + lost});
      }
    }
    // An editor scrolls its own lines as its cursor moves.
    if (item.inherits("QQuickText")) {
      if (const std::string cut = viewCut(item); !cut.empty()) {
        out.push_back({Fault::Kind::cutByView, describe(item) + ": " + cut});
      }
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
