#pragma once

#include <string>
#include <vector>

#include <QColor>
#include <QImage>
#include <QRect>

class QQuickWindow;

namespace talpex::testkit::scene_checks {

// The ground a checked frame is drawn over: a colour no screen uses, so that
// what lies outside the screen card can be told from the transparent margin.
inline const QColor kProbeGround{255, 0, 255};

struct Fault {
  enum class Kind {
    notPlain,
    outsideCard,
    cut,
    ringNotDrawn,
    cutByView,
    hiddenOverflow,
    mixedLabelSizes,
    tooFewLines,
    numberCut,
  };
  Kind kind;
  std::string text;
};

// What a person would find wrong in the window as it is drawn in `frame`
// (one frame over kProbeGround), empty when nothing:
//   - a shown Text (or TextEdit) in a format other than plain: outside text
//     must never be read as markup;
//   - a pixel at least half opaque outside the 24-px rounded `card` (more
//     than a pixel out: the border's smoothing): a dialog, card or layer
//     that leaves the screen card;
//   - a shown Text that Qt had to cut (`truncated`), unless the item says
//     it may be cut (`cutWithEllipsis: true`, the "cut with an ellipsis"
//     texts: node names, addresses, previews);
//   - a shown busy ring (Spinner, a running BusyIndicator) with nothing drawn
//     in the part of it that its clipping parents leave in sight;
//   - a shown Text that a clipping parent (a Flickable, a ScrollView, any
//     `clip: true` item) cuts: across a line, or at its side. Exempt from
//     the cut across: a list's rows, and the texts of a scrolling page (a
//     Flickable whose content is not mostly that text): a row in part is
//     how a view shows that it goes on, where a message's lines cut in
//     half say nothing;
//   - a shown list or Flickable whose content goes on past its ends (a
//     text, a row out of its view) with nothing drawn that says so: no
//     scroll bar in sight and no row in part at its edge (a fourth of the
//     row, at least 6 px, in sight and as much beyond);
//   - shown buttons of one parent (a row) whose labels fit themselves to
//     their room (a fontSizeMode other than fixed) drawn at different sizes;
//   - a shown Flickable of one text (the text most of its content) that
//     shows fewer whole lines than its floor (a `floorLines` property, else
//     two) while the text has that many: half a sentence under a thumb;
//   - a shown Text that may be cut with an ellipsis whose whole (its
//     `wholeText`, a shortened form's source, else its text) ends in a
//     number that the drawn form lost: two nodes "Frankfurt 1" and
//     "Frankfurt 2" cut alike cannot be told apart.
std::vector<Fault> faults(QQuickWindow& window, const QImage& frame, const QRect& card);

}  // namespace talpex::testkit::scene_checks
