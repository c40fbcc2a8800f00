/*
 * Shows one QML document in a window and lets a test find, drive and picture its items. load()
 * comes first: it makes the root that lookups start from and waits until the window is exposed.
 * Pointer actions go through centreOf(), which settles the layout before it reads a position.
 * Pictures take another path: grab() has render() draw two frames and works out one image with
 * alpha from them.
 */
#include "testing/ui/ui_scene.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <algorithm>
#include <stdexcept>

#include "app/ui/qt/ui_context.h"
#include "testing/ui/ui_app.h"

namespace talpex::testkit {
namespace {

// Depth first, the item itself before its children, so of several items with the same name the
// first in that order wins. It follows visual children, not QObject children.
QQuickItem* findIn(QQuickItem* item, const QString& name) {
  if (item->objectName() == name) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* hit = findIn(child, name)) return hit;
  }
  return nullptr;
}

}  // namespace

UiScene::UiScene(QSize size) {
  UiApp::instance();
  _engine = std::make_unique<QQmlEngine>();
  UiContext::attach(*_engine);
  QObject::connect(_engine.get(), &QQmlEngine::warnings, [this](const QList<QQmlError>& errors) {
    for (const QQmlError& e : errors) _warnings.append(e.toString());
  });
  _window = std::make_unique<QQuickWindow>();
  _window->setFlags(Qt::Window | Qt::FramelessWindowHint);
  _window->setColor(Qt::transparent);
  _window->setGeometry(10, 10, size.width(), size.height());
}

UiScene::~UiScene() {
  // The scene's items go before the window and the engine that made them.
  _root.reset();
  _window.reset();
  _engine.reset();
}

void UiScene::load(const QString& qml) {
  QQmlComponent component(_engine.get());
  // The URL is the base that relative references in the document resolve against.
  component.setData(qml.toUtf8(), QUrl(QStringLiteral("qrc:/talpex/uitest/Scene.qml")));
  QObject* made = component.create();
  if (made == nullptr) throw std::runtime_error("scene did not load: " + component.errorString().toStdString());
  _root.reset(qobject_cast<QQuickItem*>(made));
  if (!_root) {
    // The cast gave null, so _root does not own the object and it must be deleted here.
    delete made;
    throw std::runtime_error("scene root is no Item");
  }
  // This sets only the visual parent; _root still owns the item.
  _root->setParentItem(_window->contentItem());
  _window->show();
  if (!QTest::qWaitForWindowExposed(_window.get())) throw std::runtime_error("scene window not exposed");
}

QQuickItem* UiScene::_find(const QString& objectName) const {
  if (!_root) return nullptr;
  // Popups live in the window's overlay, beside the root.
  if (QQuickItem* hit = findIn(_root.get(), objectName)) return hit;
  // This search covers the root's subtree once more, at no harm: it held no match.
  return findIn(_window->contentItem(), objectName);
}

QQuickItem& UiScene::item(const QString& objectName) const {
  QQuickItem* hit = _find(objectName);
  if (hit == nullptr) throw std::runtime_error("no item named " + objectName.toStdString());
  return *hit;
}

bool UiScene::has(const QString& objectName) const { return _find(objectName) != nullptr; }

bool UiScene::shows(const QString& objectName) const {
  QQuickItem* hit = _find(objectName);
  return hit != nullptr && hit->isVisible();
}

void UiScene::settleLayout() const {
  if (!QQuickTest::qWaitForPolish(_window.get(), 10000)) throw std::runtime_error("the window's layout never settles");
}

QPoint UiScene::centreOf(const QString& objectName) const {
  settleLayout();
  const QQuickItem& it = item(objectName);
  return it.mapToScene(QPointF(it.width() / 2, it.height() / 2)).toPoint();
}

void UiScene::click(const QString& objectName) {
  QTest::mouseClick(_window.get(), Qt::LeftButton, Qt::NoModifier, centreOf(objectName));
}

void UiScene::doubleClick(const QString& objectName) {
  QTest::mouseDClick(_window.get(), Qt::LeftButton, Qt::NoModifier, centreOf(objectName));
}

void UiScene::drag(const QString& objectName, QPoint delta) {
  const QPoint from = centreOf(objectName);
  // The target is fixed in global coordinates before the press. With the window at x 10, a press
  // at x 50 and a delta of 30, the target is x 90; if the window follows to x 40, the release
  // lands at local x 50 again.
  const QPoint to = _window->mapToGlobal(from + delta);
  QTest::mousePress(_window.get(), Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseMove(_window.get(), from + delta);
  // The pointer stays where it went, also when the window moved under it.
  QTest::mouseRelease(_window.get(), Qt::LeftButton, Qt::NoModifier, _window->mapFromGlobal(to));
}

void UiScene::keyClick(int key) { QTest::keyClick(_window.get(), static_cast<Qt::Key>(key)); }

QImage UiScene::grab() {
  // The offscreen platform's window surface has no alpha channel. Draw the
  // window over black and over white: a pixel of alpha a and colour c reads
  // a*c over black and a*c + (1 - a)*255 over white, which gives a and c back.
  const QImage onBlack = render(Qt::black);
  const QImage onWhite = render(Qt::white);
  // A null white frame is caught too, since its size then differs from the black one's.
  if (onBlack.isNull() || onBlack.size() != onWhite.size()) throw std::runtime_error("scene not grabbed");

  QImage out(onBlack.size(), QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y) {
    const auto* black = reinterpret_cast<const QRgb*>(onBlack.constScanLine(y));
    const auto* white = reinterpret_cast<const QRgb*>(onWhite.constScanLine(y));
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      // Over white minus over black is 255 - a in each channel; the sum of three evens out their
      // rounding.
      const int spread = (qRed(white[x]) - qRed(black[x])) + (qGreen(white[x]) - qGreen(black[x])) +
                         (qBlue(white[x]) - qBlue(black[x]));
      // Adding 1 before dividing by 3 rounds to the nearest. Colour 200 at alpha 128 reads 100
      // over black and 227 over white: the spread is 381, a third of it 127, so alpha is 128
      // again.
      const int alpha = std::clamp(255 - (spread + 1) / 3, 0, 255);
      // The black frame holds colour times alpha, so this divides alpha out, rounding by half of
      // it: 100 at alpha 128 gives 199, one off the 200 drawn. Alpha 0 has no colour to recover
      // and would divide by zero.
      const auto channel = [alpha](int premultiplied) {
        return alpha == 0 ? 0 : std::clamp((premultiplied * 255 + alpha / 2) / alpha, 0, 255);
      };
      row[x] = qRgba(channel(qRed(black[x])), channel(qGreen(black[x])), channel(qBlue(black[x])), alpha);
    }
  }
  return out;
}

QImage UiScene::render(const QColor& ground) {
  const QColor kept = _window->color();
  _window->setColor(ground);
  QImage image = _window->grabWindow().convertToFormat(QImage::Format_RGB32);
  _window->setColor(kept);
  return image;
}

}  // namespace talpex::testkit
