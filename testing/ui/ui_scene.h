#pragma once

#include <memory>

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace talpex::testkit {

// One scene of the real Talpex.Ui components: a frameless, transparent
// QQuickWindow (350 x 440 logical pixels, like the program's) with its own QML
// engine, showing a QML document given as text. Controls are found by
// objectName and driven with QTest mouse and key events at their centres.
class UiScene {
 public:
  explicit UiScene(QSize size = QSize(350, 440));
  ~UiScene();
  UiScene(const UiScene&) = delete;
  UiScene& operator=(const UiScene&) = delete;

  // Loads the document as the window's content, shows the window and waits
  // until it is exposed. std::runtime_error with the QML errors when it does
  // not load.
  void load(const QString& qml);

  QQuickWindow& window() { return *_window; }
  // The scene's QML engine (what AppHost::qml takes).
  QQmlEngine& engine() { return *_engine; }
  QQuickItem& root() { return *_root; }
  // The item named `objectName` anywhere in the scene (popups in the
  // window's overlay too); std::runtime_error when none.
  QQuickItem& item(const QString& objectName) const;
  bool has(const QString& objectName) const;
  // Whether the item exists and is effectively visible.
  bool shows(const QString& objectName) const;
  // The centre of the item in window coordinates, once the window's
  // pending layout is done (settleLayout).
  QPoint centreOf(const QString& objectName) const;
  // Waits until no item of the window waits to be laid out: a page just
  // pushed has its rows and columns placed only at the next polish, so a
  // point read before it is where a row is not (std::runtime_error when the
  // layout never settles).
  void settleLayout() const;

  void click(const QString& objectName);
  void doubleClick(const QString& objectName);
  // Presses on the item, moves by `delta` and releases.
  void drag(const QString& objectName, QPoint delta);
  void keyClick(int key);

  // The window as it is drawn now, with its alpha channel.
  QImage grab();
  // One frame of the window drawn over `ground` (the offscreen surface has
  // no alpha channel of its own).
  QImage render(const QColor& ground);

  // The QML engine's warnings so far (binding errors, failed lookups).
  const QStringList& warnings() const { return _warnings; }

 private:
  QQuickItem* _find(const QString& objectName) const;

  std::unique_ptr<QQmlEngine> _engine;
  std::unique_ptr<QQuickWindow> _window;
  std::unique_ptr<QQuickItem> _root;
  QStringList _warnings;
};

}  // namespace talpex::testkit
