#pragma once

#include <optional>

#include <QPointer>
#include <QRegion>
#include <QSize>

class QQuickWindow;

namespace talpex {

// The window's size and surface as the desktop can show them. The
// application library gives the window one size (a transparent frame's
// margin included, CompositorAvailability::kShadowMargin on each side); the
// window keeps it, its minimum and maximum both that size, so the window
// manager can neither resize nor maximise it into empty space. A
// transparent window on a desktop without a compositor would show its
// margin black: it is then the card alone (the size less the margin), cut
// to the card's rounded corners, white beneath them. When the compositor
// comes or goes the window follows, and the card stays where it is on the
// screen.
//
// GUI thread; the window must outlive it.
class WindowFrame {
 public:
  // ScreenShell's card corners.
  static constexpr int kCardRadius = 24;

  explicit WindowFrame(QQuickWindow& window, bool composited = true);

  // The library's size for the window (none: the window keeps its size) and
  // whether it asked for a transparent background; applied at once.
  void fit(std::optional<QSize> size, bool transparent);
  // The desktop's compositor came or went.
  void setComposited(bool composited);
  bool composited() const { return _composited; }

  // The window's size for the library's `size` as the desktop is now.
  QSize windowSize(QSize size) const;
  // The window's shape for that size: none (all of it) but for the cut card.
  QRegion shape(QSize size) const;

 private:
  bool _cut() const { return _transparent && !_composited; }
  void _apply();

  QPointer<QQuickWindow> _window;
  bool _composited;
  bool _transparent = false;
  std::optional<QSize> _size;
};

}  // namespace talpex
