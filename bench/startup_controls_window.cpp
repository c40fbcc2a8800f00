// The fair yardstick of startup_bench: a minimal Qt Quick program of the
// desktop program's kind. It loads the icon glyph font as the screens do,
// builds one QML file (a Qt Quick Controls TextField and Button of the Basic
// style and the logo as an Image, in the screens' font) into a window of the
// sign-in page's size, and writes "runner: first frame" at its first swapped
// frame, as the desktop program does.
#include <iostream>

#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include "bench/first_frame_mark.h"

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QFontDatabase::addApplicationFont(
      QStringLiteral("/usr/share/fonts/truetype/materialdesignicons-webfont/materialdesignicons-webfont.ttf"));
  QQuickWindow::setDefaultAlphaBuffer(true);
  QQuickWindow window;
  window.setGeometry(10, 10, 350, 440);
  window.setColor(Qt::transparent);
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/StartupControls/ControlsPage.qml")));
  auto* page = qobject_cast<QQuickItem*>(component.create());
  if (page == nullptr) {
    std::cerr << "startup_controls_window: " << component.errorString().toStdString() << std::endl;
    return 1;
  }
  page->setParentItem(window.contentItem());
  first_frame_mark::install(window);
  window.show();
  return QGuiApplication::exec();
}
